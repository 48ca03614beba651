#include "app/main_window.h"

// The result list's handlers: the seam the filter, paging and table controls are connected to.
// The result list fills them in.

void MainWindow::province_changed() {}
void MainWindow::filter_changed() {}
void MainWindow::reset_filters() {}
void MainWindow::move_page(int) {}
void MainWindow::jump_page(int) {}
void MainWindow::change_sort(int) {}
void MainWindow::result_menu(const QPoint&) {}
void MainWindow::copy_numbers(bool) {}
void MainWindow::request_query() {}

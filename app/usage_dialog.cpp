/*
 * Builds the text of the user guide and the help window that shows it beside the data licence,
 * with up to two captioned code images below. The guide is put together once as a global string,
 * from fixed Chinese text and the build's figures and addresses, and the window copies that string
 * into its first tab. The images go by index: entry 0 or 1 of the file names belongs to the same
 * entry of the addresses, captions and labels. A loadable resource file wins over a code drawn
 * from the address, and the window's own loop decides for each column whether it is visible.
 */
#include "app/usage_dialog.h"

#include "app/address_code.h"
#include "app/startup.h"
#include "base/constants.h"
#include "base/number_format.h"
#include "input/input_formats.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// The guide's body. The figures of the built-in data come from the build-time constants.
QString guide() {
    // Each arg() binds to the literal just before it, ahead of the +, so the numbering of the
    // placeholders starts again in each piece: %1 is the input formats in the first and the data's
    // date, used twice, in the second. A percent sign followed by a digit would be taken for a
    // placeholder in those two pieces; "100%，" is left alone because no digit follows. The choice
    // on tools_url needs its parentheses, since ?: binds more loosely than +.
    return QStringLiteral(
               "适用场景\n"
               "本工具批量处理中国大陆普通 11 位手机号码，查询每个号码的归属省份、城市、号段运营商，"
               "以及库中有记录时的虚拟运营商品牌。一次可处理数万乃至更多号码；号段匹配全部在本机完成。\n"
               "\n"
               "一、选择输入\n"
               "1. "
               "在“输入”框填写文件或文件夹路径，多个路径用英文分号分隔；路径本身含分号时，请通过“浏览”或拖入"
               "选择。"
               "“浏览”菜单可选择一个或多个文件、一个文件夹，也可继续追加。\n"
               "2. 将文件或文件夹拖到输入框会替换原路径，按住 Ctrl 拖入则追加。支持 %1；"
               "工作簿的每个工作表、网页的每个表格都会读取，宏永远不会运行；网站“导出 Excel”得到的 .xls "
               "实为网页表格、XLSX 或 CSV 时，按实际内容读取。\n"
               "3. "
               "“粘贴号码”可直接输入或粘贴号码，最好一行一个，也可以是含有号码的文字；粘贴内容与文件一起处理"
               "。"
               "输入框只用于填写路径。\n"
               "4. "
               "勾选“遍历子目录”时扫描所选文件夹的所有层级，不勾选只扫描其中直接包含的文件；同一文件选择两次"
               "只处理一次；"
               "文件夹内的目录链接和快捷方式不会跟随，以免循环。\n"
               "\n"
               "二、设置保存位置\n"
               "1. 结果目录可以填写、浏览或拖入（拖入文件时使用其所在目录）；目录不存在时自动创建。\n"
               "2. 不勾选“保持原路径结构”时，所有结果直接保存在结果目录中，同名结果依次加“_1”“_2”等编号；"
               "已有文件和输入文件本身永远不会被改动。\n"
               "3. "
               "“保持原路径结构”仅在勾选“遍历子目录”后可用：只选一个文件夹时保留其内部结构；选了多个文件夹时"
               "，"
               "每个文件夹各得一层以其名称命名的目录，同名的依次编号。\n"
               "4. "
               "结果目录可以就是输入目录，明确选择的文件照常处理；位于被扫描文件夹内的结果子目录不参与自动扫"
               "描，"
               "其中的文件需直接选择。\n"
               "\n"
               "三、查询参数\n"
               "结果形式（“参数及控制”标题旁）：“号码清单”为每个输入生成一份查询结果清单，每个号码一行。"
               "“原表加列”的结果文件就是原表：每行每格原样保留、顺序不变，在每个工作表最后一列之后加上"
               "“号码、省份、城市、区号、运营商、虚拟运营商 / 业务、状态”七列；第一行没有号码时当作表头，"
               "加上这七列的标题。号码所在的列自动找出，也可用“号码列”指定；一格中有几个号码时用“；”隔开。"
               "XLSX、XLSM 的格式、公式、批注、图片和宏都保留；CSV、TSV 保留原分隔符；XLS、WPS 表格和网页表格"
               "另存为 XLSX，只保留单元格的值（公式保留计算结果，格式、列宽和合并单元格不保留）；TXT 等文本"
               "得到“原文”一列加七列的表格。因为原表每一行都要保留，选“原表加列”时“去重”和“保留无效”不起"
               "作用（显示为灰色），不去重、无效号码也保留，它们原来的选择在改回“号码清单”后恢复。列表、"
               "统计和导出不受影响，仍是每个号码一行。\n"
               "输出：CSV 为带 BOM 的 UTF-8，可直接用 Excel 打开；Excel "
               "格式把号码保存为文本，避免科学计数法；"
               "结果工作表达到 Excel 行数上限时在新工作表中继续。\n"
               "编码：默认“自动”可识别 UTF-8、GB18030 以及带 BOM 的 "
               "UTF-16/32；出现乱码或读取失败时，请手动选择文件的编码。"
               "此项不影响 Excel 文件。\n"
               "号码列：0 表示扫描全部列，1 表示 A 列或 CSV 第一列，2 表示 B 列，依此类推；对普通文本无效。"
               "指定号码列可避免把订单号、身份证号等误当作号码。\n"
               "去重：默认保留全部；每文件去重只保留每个有效号码在该文件中的第一次出现；全任务去重只保留在所"
               "有文件和粘贴内容中的第一次出现；"
               "无效号码从不去重。\n"
               "识别：智能提取会跳过普通文字和表头，从文字中找出号码，支持 +86、0086、86 前缀、全角数字、"
               "138 0013 8000 "
               "这样的分段写法，以及值为整数或科学计数法的单元格；整格/"
               "行校验把每个选定单元格或每行文本当作一个号码，"
               "适合查找格式错误，表头也会显示为无效。\n"
               "保留无效：勾选时，识别到但不符合手机号规则的内容标记为“无效号码”并保留；取消后只保留有效号码"
               "。"
               "智能提取不会把普通文字列为错误；身份证号等长数字串永远不会被截取成手机号。\n"
               "\n"
               "四、开始、停止与进度\n"
               "点击“开始”后按钮显示“处理中”，参数被锁定；进度先扫描文件，再随输入大小和读取进度推进，全部完"
               "成时为 100%，"
               "读取 Excel 和最后保存时可能短暂停顿。\n"
               "点击“停止”后，当前记录和已读取的行都会保存，未完成文件的文件名带“_"
               "部分”；已完成的文件保留，列表中的结果也保留；"
               "再次开始是一个新任务，不会续接或覆盖之前的结果。\n"
               "某个文件失败时，日志记录失败原因，其余文件继续处理；已从该文件读取的内容尽量保存为“_"
               "部分”文件；"
               "写入结果文件失败时，列表中的这些行仍可导出。\n"
               "任务结束后，进度条旁的一行说明结果保存在哪里（点“打开目录”打开），或有几个文件处理失败（点"
               "“查看日志”）；有错误时日志自动展开。导出和数据库操作的结果也显示在这里。\n"
               "日志显示最近 200 条消息；“日志”按钮（Ctrl+L）展开或收起日志；“保存日志”可将其另存；"
               "“打开目录”打开结果目录。\n"
               "\n"
               "五、查看、筛选与导出\n"
               "列表显示号码、归属地、运营商、虚拟运营商、状态和来源；向右滚动可看到省份、城市、文件路径、工"
               "作表、行号、列号和原始号码。"
               "可拖动列边界调整列宽；点击列名升序排序，再点降序，第三次恢复原始顺序。"
               "状态为“未收录”的行，归属地、省份和城市留空，运营商仍按号段的公开分配显示。\n"
               "省份、城市、运营商和状态筛选可以组合；关键词可搜索号码、归属地、虚拟品牌或来源路径；更换省份"
               "后城市列表随之更新；"
               "“重置”清除全部筛选。省份按行政区划顺序排列，城市按拼音排列；在筛选框中输入拼音首字母或汉字"
               "可跳到匹配项，例如输入 g 或“广”跳到广东。\n"
               "查询结果标题旁的“列表 | 统计”切换到统计：按状态、运营商、省份和城市统计当前筛选的全部结果，"
               "数量相同的按上述顺序排列；点击条形即按此筛选列表。\n"
               "每页 200、500 或 1000 "
               "条，可上一页、下一页或输入页码跳转；筛选作用于全部结果，而不只是当前页；"
               "任务进行中列表会定时刷新；筛选不会改变已保存的结果文件。\n"
               "Ctrl+C 复制所选行的号码，右键菜单可复制号码或整行，按住 Ctrl 或 Shift "
               "可多选；复制范围是当前页中选中的行。\n"
               "处理结束后，“导出筛选”（Ctrl+E）像“另存为”一样：建议文件名为“筛选结果_日期.xlsx”，可另选位置"
               "和格式（CSV 或 "
               "Excel，与上方的输出格式无关），按列表当前的排序导出符合筛选条件的全部结果（不只"
               "是当前页）。Excel 文件另有“统计”工作表；CSV 只有在勾选时才在旁边另存“_统计.csv”统计表。"
               "同名文件自动编号，不会覆盖；导出时点击“停止”会保存部分文件。\n"
               "导出窗口中的“拆分”可按省份、城市、运营商或状态分别导出：在导出文件旁新建以文件名加“_按省份”"
               "等命名的文件夹，每组一个文件（如“广东.csv”“广东 广州.csv”“中国移动.csv”“无归属地.csv”），"
               "另有“统计”文件列出每个文件及其行数；文件夹已存在时自动编号，不会覆盖。\n"
               "\n"
               "六、数据库\n")
               .arg(input_format_names()) +
           QStringLiteral(
               "内置数据库的数据日期为 %1，共 %2 条号段记录，无需下载即可使用。"
               "地区数据源自 Google 开源库 %3（%1 发布）的中国号码归属地数据（Apache-2.0 "
               "许可），已拆分为省份和城市；运营商依据本程序自带的号段分配表补充。\n")
               .arg(QString::fromUtf8(DB_DATE), grouped(DB_ENTRY_COUNT), QString::fromUtf8(DB_RELEASE)) +
           QStringLiteral(
               "“数据库”按钮可查看版本和来源、在线更新、导入号段表（CSV、TSV、TXT、XLSX、XLS，先预览导入结果"
               "，"
               "确认后保存在本机）、phone.dat 索引格式或兼容的 JPHN v3 格式数据库，或恢复内置数据。"
               "在线更新只下载公开的号段数据库，不上传任何号码；更新失败时继续使用当前数据库。"
               "版本未知的下载库或导入库只显示获取日期，该日期不代表数据发布日期。\n"
               "查询结果是号段分配的地区，而不是手机所在位置；运营商是号段所属运营商，携号转网后可能不同；"
               "格式有效不代表号码正在使用；“未收录”表示当前数据库中没有该号段的地区，不会猜测地区，"
               "这时运营商来自号段的公开分配，同样可能因携号转网而不同。\n"
               "只查询中国大陆普通 11 位手机号码：不支持境外及港澳台号码、固定电话、13 "
               "位物联网号码和特殊卫星号码。\n"
               "Excel "
               "公式只读取其保存的计算结果；此前已丢失的位数（未保存的结果、截断、精度损失）无法找回。\n"
               "限制：纯文本每行最多 4 MB，CSV 每个字段最多 8 MB，超出时给出明确错误；Excel "
               "单元格原始内容最多保留 32,767 个字符。\n"
               "\n"
               "七、实际示例\n"
               "例 1：粘贴 10,000 个号码，保存为 "
               "CSV，然后筛选“广东”和“中国移动”并导出，即得到全部广东移动号码的结果。\n"
               "例 2：文件夹中有 华东/一月.csv 和 华南/一月.csv。勾选“遍历子目录”、不保持结构时得到 "
               "一月_归属地.csv 和 "
               "一月_归属地_1.csv；保持结构时，华东 和 华南 子目录中各得一个结果文件。\n"
               "例 3：工作簿 A 列为姓名、B 列为号码、C 列为订单号。号码列设为 2 并选择每文件去重，只查询 B "
               "列，"
               "每个有效号码保留第一次出现的来源位置。\n"
               "例 4：选择 D:/客户/名单.txt，结果目录设为 D:/客户，生成 名单_归属地.csv，名单.txt "
               "保持原样。\n"
               "\n"
               "八、菜单与界面\n") +
           // The two web links exist only when the build names a tools site.
           (build_addresses().tools_url.isEmpty()
                ? QString()
                : QStringLiteral("“更多工具”打开发布者的工具网站，“BUG反馈”打开其工单页面。")) +
           QStringLiteral(
               "窗口可调整大小，结果列表随之伸缩；拖动结果与日志之间的分隔条可调整日志高度，向下拖到底只保留"
               "进度行。日志和结果列表各自滚动，窗口本身无需滚动。结果形式、输出格式、编码、号码列、去重、保"
               "留无效、"
               "识别方式、遍历子目录、保持原路径结构、每页条数、日志高度和窗口位置在下次启动时保留。\n"
               "\n"
               "九、快捷键\n"
               "F5 开始（在输入框或保存框中按 Enter 也可开始）；Shift+F5 停止；Ctrl+Shift+V 粘贴号码；"
               "Ctrl+E 导出筛选；Ctrl+L 展开或收起日志；F1 使用说明；Ctrl+C 复制所选行的号码。"
               "Tab 按阅读顺序在控件间移动，结果列表是其中一站，在列表中用方向键移动。");
}

// Side in pixels of the square box for a code image, both for a drawn code and for a shipped
// picture.
constexpr int IMAGE_SIZE = 116;
// Two pixels more than the image, and the same for both columns, so that the captions stand on one
// line whatever is shown above them.
constexpr int IMAGE_ROW_HEIGHT = 118;

}  // namespace

// A global initialised by function calls, normally before main begins, so guide() and
// build_addresses() must not rely on anything that main sets up. Its text follows the build's own
// addresses, also when a dialog is given others.
const QString HELP_TEXT =
    guide() + QStringLiteral("\n\n版本：%1 %2").arg(QLatin1String(APP_NAME), QLatin1String(APP_VERSION)) +
    QStringLiteral("\n\n数据库来源：") + build_addresses().source_text() +
    QStringLiteral("\n\n数据库授权：Apache License 2.0，英文全文见“许可证”。");

// The order is fixed by the dialog: the first file stands in for the tools site's code, the second
// for the feedback page's. The header's extern declaration gives this const array external
// linkage, which it would not have by itself.
const char* const CODE_IMAGE_FILES[2] = {"dashang.jpg", "haoyou.jpg"};

namespace {

// A resource file, or an empty image when it is missing or unreadable.
QImage resource_image(const char* name, const QString& resource_dir) {
    const QString file = QString::fromLatin1(name);
    // QImage reports a failed load as a null image, which both callers test with isNull(). A given
    // folder is passed on as a list of one.
    return QImage(resource_dir.isEmpty() ? resource_path(file) : resource_path(file, {resource_dir}));
}

}  // namespace

bool shows_codes(const BuildAddresses& addresses, const QString& resource_dir) {
    // A named tools site settles the answer without reading an image.
    if (!addresses.tools_url.isEmpty()) return true;
    // One image that loads is enough. The file is decoded and not just looked for, so a damaged
    // picture counts the same as an absent one.
    for (const char* name : CODE_IMAGE_FILES)
        if (!resource_image(name, resource_dir).isNull()) return true;
    return false;
}

// Widgets get the dialog as parent when they are made, so Qt deletes them with it, and the layouts
// are handed over to the outer layout at the end. Top to bottom the window holds the tabs, the row
// of codes and the close button.
UsageDialog::UsageDialog(QWidget* parent, const QString& resource_dir, const BuildAddresses& addresses)
    : QDialog(parent) {
    // Only chooses the tooltip's wording below. It is true when just one column has an image,
    // while the loop decides on each column separately.
    const bool codes = shows_codes(addresses, resource_dir);
    setWindowTitle(QStringLiteral("使用说明"));
    setWindowIcon(QIcon(resource_dir.isEmpty() ? resource_path(QStringLiteral("icon.ico"))
                                               : resource_path(QStringLiteral("icon.ico"), {resource_dir})));
    resize(700, 620);
    setMinimumSize(500, 400);

    auto* layout = new QVBoxLayout(this);
    text_edit = new QTextEdit(this);
    // Read-only still lets the user select and copy text, as the tooltip says.
    text_edit->setReadOnly(true);
    text_edit->setAcceptRichText(false);
    text_edit->setPlainText(HELP_TEXT);
    text_edit->setToolTip(codes
                              ? QStringLiteral("滚动阅读完整操作教程；可选中文字复制。二维码始终显示在下方。")
                              : QStringLiteral("滚动阅读完整操作教程；可选中文字复制。"));
    // The licence's English text on a tab of its own, so that the guide reads as a guide.
    licence_edit = new QTextEdit(this);
    licence_edit->setReadOnly(true);
    licence_edit->setAcceptRichText(false);
    // fromUtf8 is given no length and reads up to the terminating zero, so the compiled-in licence
    // must be UTF-8 and end with one.
    licence_edit->setPlainText(QString::fromUtf8(DATABASE_LICENSE));
    licence_edit->setToolTip(QStringLiteral("内置号段数据的许可证（Apache License 2.0）全文。"));
    tabs = new QTabWidget(this);
    tabs->addTab(text_edit, QStringLiteral("使用说明"));
    tabs->addTab(licence_edit, QStringLiteral("许可证"));
    // The stretch of 1 gives the tabs the extra height when the window grows; the row of codes and
    // the button are added without any.
    layout->addWidget(tabs, 1);

    // In the order of CODE_IMAGE_FILES, because the loop uses one index for both.
    const struct {
        QString address;
        QString caption;
    } columns[2] = {{addresses.tools_url, QStringLiteral("觉得软件不错，打赏一下吧。")},
                    {addresses.feedback_url(), QStringLiteral("BUG反馈，程序定制。")}};
    auto* row = new QHBoxLayout;
    for (int i = 0; i < 2; ++i) {
        auto* column = new QVBoxLayout;
        images[i] = new QLabel(this);
        images[i]->setAlignment(Qt::AlignCenter);
        images[i]->setFixedHeight(IMAGE_ROW_HEIGHT);
        images[i]->setToolTip(columns[i].caption);
        // A shipped image first, scaled into the box; else the code drawn from the build's address,
        // or the address itself when it is too long for a code that fits; else nothing in this column.
        const QImage shipped = resource_image(CODE_IMAGE_FILES[i], resource_dir);
        // Both columns depend on tools_url, the feedback one too: without a tools site, its
        // address is neither drawn nor written out.
        const bool drawn = shipped.isNull() && !addresses.tools_url.isEmpty();
        // Keeping the aspect ratio fits a shipped picture inside the box: 300 by 150 becomes 116
        // by 58, and a smaller one is enlarged, 58 by 58 to 116 by 116. A null result here means
        // either nothing to show or, when `drawn` is set, an address to be shown as text.
        const QImage code = drawn              ? address_code(columns[i].address, IMAGE_SIZE)
                            : shipped.isNull() ? QImage()
                                               : shipped.scaled(IMAGE_SIZE, IMAGE_SIZE, Qt::KeepAspectRatio,
                                                                Qt::SmoothTransformation);
        if (!code.isNull()) {
            images[i]->setPixmap(QPixmap::fromImage(code));
        } else if (drawn) {
            // The address wraps within the column and can be selected with the mouse, so that it
            // can still be copied where there is no code to scan.
            images[i]->setText(columns[i].address);
            images[i]->setWordWrap(true);
            images[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        }
        // False only when no picture loaded and the build names no tools site.
        const bool shown = !code.isNull() || drawn;
        captions[i] = new QLabel(columns[i].caption, this);
        captions[i]->setAlignment(Qt::AlignCenter);
        column->addWidget(images[i]);
        column->addWidget(captions[i]);
        // These labels already have the dialog as parent; the column is not yet attached to it,
        // and showing a label without a parent would open it as a window of its own. A hidden
        // label takes no room in the layout, so with one column hidden the other is centred across
        // the whole row.
        images[i]->setVisible(shown);
        captions[i]->setVisible(shown);
        row->addLayout(column, 1);
    }
    // From here the dialog's layout owns the row, and through it both columns.
    layout->addLayout(row);

    close_button = new QPushButton(QStringLiteral("关闭说明"), this);
    close_button->setToolTip(QStringLiteral("关闭教程并返回主窗口；不会改变当前任务。"));
    // accept() closes the dialog but does not delete it, unless its creator set WA_DeleteOnClose.
    connect(close_button, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(close_button, 0, Qt::AlignHCenter);
}

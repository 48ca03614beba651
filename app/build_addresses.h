#pragma once

#include <QString>

// The web addresses a distributor sets when building the program. All of them are empty by default:
// the program then names no site of its own and offers no online update.
struct BuildAddresses {
    // The published JPHN v3 file of the online update; empty: no online update.
    QString db_url;
    // The prefix database project's page, shown to users as the data's source.
    QString db_source;
    // The publisher's tools site, ending in "/": the menu's "更多工具" and "BUG反馈".
    QString tools_url;
    // The window title's attribution: "Trellion - By {name} {url}".
    QString publisher_name;
    QString publisher_url;

    QString window_title() const;
    // The feedback page on the tools site; empty without a tools site.
    QString feedback_url() const;
    // What the database dialog, the database label and the help text give as the data's source: the
    // project page, or the built-in data's origin in words.
    QString source_text() const;
};

// The addresses this program was built with. Each program links its own definition
// (app/build_addresses.cpp, compiled with the build's settings), so that a test program can carry
// a set of its own.
const BuildAddresses& build_addresses();

#pragma once

#include <QImage>
#include <QString>

// A QR code of the web address `address` that a phone camera can read off the screen: black modules
// on white with the standard quiet zone of four modules, every module the same whole number of
// pixels, as large as fits within `max_side` × `max_side`. The code holds the address in its ASCII
// form (host name in punycode, path and query percent-encoded), which every reader opens alike. A
// null image when the address is empty or its code does not fit at two pixels per module (smaller
// modules blur together on the screen).
QImage address_code(const QString& address, int max_side);

// The pictures the shop's pages ask the shop server for under "shop/": the
// page background, the title mark, the five icons of the header's links, the
// footer's split line and the log-in background. Each is drawn at the size
// the page shows it, without text.
#pragma once

#include <QString>

// Draws every shop picture into folder (the server's www/shop/), writing
// over older ones; false with error set when one cannot be written.
bool WriteShopPictures(const QString& folder, QString& error);

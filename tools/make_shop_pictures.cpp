// make_shop_pictures: draws the pictures the shop's pages ask the shop server
// for into the folder given as the only argument (a shop state's www/shop/),
// writing over older ones. make_shop_seed draws them into a new state; the
// shop scripts run this at each start so that an older state has them too.
//
//   make_shop_pictures <folder>
#include <QCoreApplication>

#include <cstdio>

#include "shop_pictures.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_shop_pictures <folder>\n");
        return 2;
    }
    // The application finds the image format plug-ins (JPEG).
    QCoreApplication application(argc, argv);
    QString error;
    if (!WriteShopPictures(QString::fromLocal8Bit(argv[1]), error)) {
        std::fprintf(stderr, "make_shop_pictures: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}

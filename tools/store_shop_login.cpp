// store_shop_login: stores a shop login the way the program does after a
// login with "remember" set (User.bin in a settings folder, scrambled, mode
// 0600), so that the program logs that user in automatically once it has
// found its shop server. scripts/shop uses it for a seed user.
//
//   store_shop_login <settings folder> <name> <password>
#include <cstdio>

#include "foundation/stream/settings.h"
#include "platform/wide_string.h"
#include "shop/account/stored_login.h"

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: store_shop_login <settings folder> <name> <password>\n");
        return 2;
    }
    SetConfigureDirectoryForTesting(argv[1]);
    if (!SaveUserCredentials(FromUtf8(argv[2]), FromUtf8(argv[3]))) {
        std::fprintf(stderr, "store_shop_login: cannot write the login into %s\n", argv[1]);
        return 1;
    }
    return 0;
}

/*
 * Checks VirtualKeyFromQtKey against a table that samples the letter, digit and function-key
 * ranges and the named keys, plus keys that must yield 0.
 */
#include <gtest/gtest.h>

#include <Qt>

#include "app/virtual_keys.h"

TEST(VirtualKeys, QtKeysMapToTheShortcutCodes)
{
    const struct {
        int qtKey;
        int32_t code;
    } cases[] = {
        {Qt::Key_A, 'A'},         {Qt::Key_Z, 'Z'},       {Qt::Key_0, '0'},        {Qt::Key_Tab, 0x09},
        {Qt::Key_Backtab, 0x09},  {Qt::Key_Escape, 0x1B}, {Qt::Key_Space, 0x20},   {Qt::Key_PageUp, 0x21},
        {Qt::Key_PageDown, 0x22}, {Qt::Key_Insert, 0x2D}, {Qt::Key_F1, 0x70},      {Qt::Key_F5, 0x74},
        {Qt::Key_F12, 0x7B},      {Qt::Key_Delete, 0x2E}, {Qt::Key_Control, 0x11}, {Qt::Key_unknown, 0},
        {Qt::Key_Adiaeresis, 0},  {Qt::Key_VolumeUp, 0},
    };
    // A mismatch prints the Qt key in hex, since the rows carry no names.
    for (const auto& c : cases)
        EXPECT_EQ(VirtualKeyFromQtKey(c.qtKey), c.code) << std::hex << c.qtKey;
}

#include "blocks/panel/setter_table.h"

std::span<const SSetter> AllSetters()
{
    return {};
}

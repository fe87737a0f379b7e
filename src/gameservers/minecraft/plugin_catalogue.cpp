/*
 * Holds the fixed list of plugins offered without a search and looks up a listed project's display
 * name. catalogueNameFor rebuilds the list through paperPluginCatalogue on each call and scans it,
 * so the lookup and the shown list always agree.
 */
#include "gameservers/minecraft/plugin_catalogue.h"

#include "core/text.h"

namespace tarnwick {

std::vector<PaperPluginOption> paperPluginCatalogue() {
    // The descriptions are the texts the interface shows as they are.
    return {
        {"luckperms", "LuckPerms", "Управление правами, группами и префиксами игроков.", "", false},
        {"viaversion", "ViaVersion", "Разрешает подключаться клиентам более новых версий Minecraft.", "", false},
        {"geyser", "Geyser", "Подключение игроков Minecraft Bedrock", "", false},
        {"1u6JkXh5", "WorldEdit", "Редактирование мира: выделение, копирование, вставка и схематики.", "", false},
        {"DKY9btbd", "WorldGuard", "Защита регионов от разрушения и настройка правил внутри них.", "", false},
        {"hXiIvTyT", "EssentialsX", "Базовые команды сервера: дома, варпы, телепорты и модерация.", "", false},
        {"3IEZ9vol", "AuthMe", "Регистрация и вход игроков на сервере с выключенным online-mode.", "", false},
        {"TsLS8Py5", "SkinsRestorer", "Восстанавливает и меняет скины игроков, включая offline-mode.", "", false},
        {"9eGKb6K1", "Simple Voice Chat", "Proximity voice chat with automatic UDP forwarding.", "", false},
    };
}

std::string catalogueNameFor(std::string_view projectId) {
    // A linear scan over a newly built nine-entry list; the first entry whose id matches wins.
    for (const auto& option : paperPluginCatalogue()) {
        if (text::equalsIgnoreCase(option.ID, projectId)) return option.Name;
    }
    // An id that is not listed, including an empty one, gives an empty name rather than an error.
    return {};
}

}  // namespace tarnwick

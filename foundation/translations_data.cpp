// The translations the catalogue carries. A message or language missing here shows English.
#include "foundation/translations_table.h"

namespace veloui::detail {

//                 de                  es       fr                    it       nl       pt-BR    ru       ja               ko       zh-Hans  zh-Hant
const TranslationRow kTranslationRows[] = {
    {"Add Note", {"Notiz hinzufügen", nullptr, "Ajouter une note", nullptr, nullptr, nullptr, nullptr, "ノートを追加", nullptr, nullptr, nullptr}},
    {"Cancel", {"Abbrechen", nullptr, "Annuler", nullptr, nullptr, nullptr, nullptr, "キャンセル", nullptr, nullptr, nullptr}},
    {"Find", {"Suchen", nullptr, "Rechercher", nullptr, nullptr, nullptr, nullptr, "検索", nullptr, nullptr, nullptr}},
    {"Open", {"Öffnen", nullptr, "Ouvrir", nullptr, nullptr, nullptr, nullptr, "開く", nullptr, nullptr, nullptr}},
    {"Save", {"Sichern", nullptr, "Enregistrer", nullptr, nullptr, nullptr, nullptr, "保存", nullptr, nullptr, nullptr}},
};

const int kTranslationRowCount = static_cast<int>(sizeof kTranslationRows / sizeof kTranslationRows[0]);

}  // namespace veloui::detail

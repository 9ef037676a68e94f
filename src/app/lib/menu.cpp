// Menu bar contents and the item-to-payload router table.
#include "app/lib/menu.h"

#include <array>
#include <utility>

#include "app/config/app_config.h"
#include "app/shell/app.h"

namespace bw::app {

namespace {

// The members after the accelerator keep their defaults, so the item starts enabled. An id that
// should do something when clicked also needs a row in kRoutes.
MenuItem item(std::string text, std::string id, std::string accelerator = {}) {
  return MenuItem{MenuItem::Kind::item, std::move(text), std::move(id), std::move(accelerator)};
}

// Text and id stay empty, so a separator has nothing that the router could match.
MenuItem separator() {
  MenuItem m;
  m.kind = MenuItem::Kind::separator;
  return m;
}

// Carries no id: the enum value alone says what the entry does, and kRoutes has no row for it.
MenuItem predefined(PredefinedItem which) {
  MenuItem m;
  m.kind = MenuItem::Kind::predefined;
  m.predefined = which;
  return m;
}

// Each id must equal, letter for letter, the one given to item() in build_app_menu; nothing checks
// this, and a mismatch makes the click do nothing. The size is spelled out: a tenth row needs it
// raised, while a size larger than the list would leave empty pairs that match an empty id.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kRoutes{{
    {"bw.about", "open_about"},
    {"bw.import_logs", "import_logs"},
    {"bw.help.privacy", "open_privacy"},
    {"bw.open_settings", "open_settings"},
    {"bw.open_windows_list", "open_windows_list"},
    {"bw.help.release_notes", "open_release_notes"},
    {"bw.help.report_problem", "open_report_problem"},
    {"bw.help.getting_started", "open_getting_started"},
    {"bw.help.check_for_updates", "check_for_updates"},
}};

}  // namespace

Result<MenuBar> build_app_menu(std::string_view product_name) {
  // "\u2026" is the single ellipsis character the labels end in.
  Submenu window{"Window", std::string(kWindowMenuId),
                 {item("Analysis Windows\u2026", "bw.open_windows_list", "CmdOrCtrl+Shift+W"), separator(),
                  predefined(PredefinedItem::minimize), predefined(PredefinedItem::maximize)}};
  // The submenu and its item have different ids; only the item's, "bw.open_settings", is routed.
  Submenu settings{"Settings", "bw.settings", {item("Settings\u2026", "bw.open_settings", "CmdOrCtrl+,")}};
  Submenu help{"Help",
               std::string(kHelpMenuId),
               {item("Getting Started", "bw.help.getting_started"),
                item("Check for Updates\u2026", "bw.help.check_for_updates"), separator(),
                item("Report a Problem\u2026", "bw.help.report_problem"), item("Privacy", "bw.help.privacy"),
                item("Release Notes", "bw.help.release_notes"), separator(),
                item("About " + std::string(product_name), "bw.about")}};
  Submenu file{"File",
               {},
               {item("Import Logs\u2026", "bw.import_logs", "CmdOrCtrl+O"), separator(),
                predefined(PredefinedItem::close_window), predefined(PredefinedItem::quit)}};
  Submenu edit{"Edit",
               {},
               {predefined(PredefinedItem::undo), predefined(PredefinedItem::redo), separator(),
                predefined(PredefinedItem::cut), predefined(PredefinedItem::copy), predefined(PredefinedItem::paste),
                predefined(PredefinedItem::select_all)}};
  MenuBar bar;
  // This list alone sets the order on screen, File first and Help last, whatever the order in
  // which the submenus are built above.
  bar.menus = {std::move(file), std::move(edit), std::move(settings), std::move(window), std::move(help)};
  return bar;
}

// Scans the table from the start and compares ids exactly, including case. The returned view
// points at a string literal, so it stays valid after the call.
std::optional<std::string_view> menu_event_payload(std::string_view item_id) {
  for (const auto& [id, payload] : kRoutes) {
    if (id == item_id) return payload;
  }
  return std::nullopt;
}

// A click on "bw.about" sends "open_about" to the page; an id without a row ends here without an
// event.
void route_menu_event(App& app, std::string_view item_id) {
  if (auto payload = menu_event_payload(item_id)) {
    app.emit_to(kMainWindowLabel, kMenuCommandEvent, json::Value(*payload));
  }
}

}  // namespace bw::app

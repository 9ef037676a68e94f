// The application menu model and the router that turns item clicks into page events.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/foundation/result.h"

namespace bw::app {

class App;

inline constexpr std::string_view kMenuCommandEvent = "bw:app-menu-command";

enum class PredefinedItem { close_window, quit, undo, redo, cut, copy, paste, select_all, minimize, maximize };

struct MenuItem {
  enum class Kind { item, separator, predefined } kind = Kind::item;
  std::string text;
  std::string id;
  std::string accelerator;  // empty: none
  PredefinedItem predefined = PredefinedItem::close_window;
  bool enabled = true;
};

// The shell's reserved ids of the window and help menus.
inline constexpr std::string_view kWindowMenuId = "__window_menu__";
inline constexpr std::string_view kHelpMenuId = "__help_menu__";

struct Submenu {
  std::string text;
  std::string id;  // empty: none
  std::vector<MenuItem> items;
};

struct MenuBar {
  std::vector<Submenu> menus;  // left to right
};

// The menu bar; the About item names the product.
Result<MenuBar> build_app_menu(std::string_view product_name);

// The payload that a click on the item sends to the page, or nothing.
std::optional<std::string_view> menu_event_payload(std::string_view item_id);
// Emits "bw:app-menu-command" to window "main" for the router's items; ignores every other id.
void route_menu_event(App& app, std::string_view item_id);

}  // namespace bw::app

// The menu bar, its event router and the page-load guard.
#include <gtest/gtest.h>

#include <regex>

#include "app/core_session/session_commands.h"
#include "app/incoming_files/incoming_files.h"
#include "app/kf2/cache/import_stage.h"
#include "app/lib/menu.h"
#include "app/lib/page_guard.h"
#include "app/lib/startup.h"
#include "app/video_media/video_media_registry.h"

namespace bw::app {
namespace {

TEST(Menu, routes_its_own_items_to_main_and_ignores_the_rest) {
  App app(generated_context());
  std::vector<std::string> payloads;
  app.listen("main", [&](const Event& e) {
    EXPECT_EQ(e.name, "bw:app-menu-command");
    EXPECT_EQ(e.window, std::optional<std::string>("main"));
    payloads.push_back(e.payload_json);
  });
  app.listen("other", [&](const Event&) { ADD_FAILURE() << "menu events go to main only"; });
  const std::pair<std::string, std::string> routed[] = {
      {"bw.about", "\"open_about\""},
      {"bw.import_logs", "\"import_logs\""},
      {"bw.help.privacy", "\"open_privacy\""},
      {"bw.open_settings", "\"open_settings\""},
      {"bw.open_windows_list", "\"open_windows_list\""},
      {"bw.help.release_notes", "\"open_release_notes\""},
      {"bw.help.report_problem", "\"open_report_problem\""},
      {"bw.help.getting_started", "\"open_getting_started\""},
      {"bw.help.check_for_updates", "\"check_for_updates\""},
  };
  for (const auto& [id, payload] : routed) {
    payloads.clear();
    route_menu_event(app, id);
    EXPECT_EQ(payloads, std::vector<std::string>{payload}) << id;
  }
  payloads.clear();
  for (std::string_view id : {std::string_view("bw.settings"), std::string_view("BW.ABOUT"), std::string_view("bw.about "), std::string_view(""), std::string_view("copy"), kHelpMenuId}) {
    route_menu_event(app, id);
  }
  EXPECT_TRUE(payloads.empty());
}

TEST(Menu, builds_the_bar_in_order_with_exact_texts_and_accelerators) {
  auto bar = build_app_menu("Brightwake");
  ASSERT_TRUE(bar.ok());
  std::vector<std::string> titles;
  for (const auto& menu : bar->menus) titles.push_back(menu.text);
  EXPECT_EQ(titles, (std::vector<std::string>{"File", "Edit", "Settings", "Window", "Help"}));

  struct Expected {
    std::string id, text, accelerator;
  };
  const Expected items[] = {
      {"bw.import_logs", "Import Logs\xE2\x80\xA6", "CmdOrCtrl+O"},
      {"bw.open_settings", "Settings\xE2\x80\xA6", "CmdOrCtrl+,"},
      {"bw.open_windows_list", "Analysis Windows\xE2\x80\xA6", "CmdOrCtrl+Shift+W"},
      {"bw.help.getting_started", "Getting Started", ""},
      {"bw.help.check_for_updates", "Check for Updates\xE2\x80\xA6", ""},
      {"bw.help.report_problem", "Report a Problem\xE2\x80\xA6", ""},
      {"bw.help.privacy", "Privacy", ""},
      {"bw.help.release_notes", "Release Notes", ""},
      {"bw.about", "About Brightwake", ""},
  };
  std::vector<const MenuItem*> own;
  std::size_t predefined = 0, separators = 0;
  for (const auto& menu : bar->menus) {
    for (const auto& item : menu.items) {
      if (item.kind == MenuItem::Kind::item) own.push_back(&item);
      predefined += item.kind == MenuItem::Kind::predefined;
      separators += item.kind == MenuItem::Kind::separator;
      EXPECT_TRUE(item.enabled);
    }
  }
  ASSERT_EQ(own.size(), std::size(items));
  for (std::size_t i = 0; i < own.size(); ++i) {
    EXPECT_EQ(own[i]->id, items[i].id);
    EXPECT_EQ(own[i]->text, items[i].text);
    EXPECT_EQ(own[i]->accelerator, items[i].accelerator);
    EXPECT_TRUE(menu_event_payload(own[i]->id).has_value()) << own[i]->id;
  }
  EXPECT_EQ(predefined, 10u);
  EXPECT_EQ(separators, 5u);
  EXPECT_EQ(bar->menus[2].id, "bw.settings");
  EXPECT_EQ(bar->menus[3].id, kWindowMenuId);
  EXPECT_EQ(bar->menus[4].id, kHelpMenuId);
}

TEST(PageGuard, keeps_pages_on_the_own_origin_inside_the_build_path) {
  const std::string prefix = "/build/10ac9fd-2026-11-01T15-19-16.051Z/";
  const std::string origin = "http://127.0.0.1:8123";
  const std::string entry = origin + prefix + "index.html";
  struct Case {
    std::string url;
    std::optional<std::string> target;
  };
  const Case cases[] = {
      {origin + prefix + "index.html?x=1#top", std::nullopt},
      {origin + prefix + "js/app/boot.js", std::nullopt},
      {origin + prefix, std::nullopt},
      {origin + "/", entry},
      {origin, entry},
      {origin + "/build/10ac9fd-2026-11-01T15-19-16.051Z", entry},
      {origin + "/build/0000000-2025-01-01T00-00-00.000Z/index.html", entry},
      {origin + "/BUILD/10ac9fd-2026-11-01T15-19-16.051Z/index.html", entry},
      {origin + "/build/%31" "0ac9fd-2026-11-01T15-19-16.051Z/index.html", entry},
      {origin + "/help/topic?q=1#section", entry},
      {"http://user:pw@127.0.0.1:8123/other", "http://user:pw@127.0.0.1:8123" + prefix + "index.html"},
      {"HTTP://127.0.0.1:8123/x", "HTTP://127.0.0.1:8123" + prefix + "index.html"},
      // Another origin under a matching path does not keep the view.
      {"https://evil.example" + prefix + "index.html", entry},
      {"http://127.0.0.1:9999" + prefix + "index.html", entry},
      {"http://localhost:8123" + prefix + "index.html", entry},
      {"about:blank", entry},
      {"data:text/html,hi", entry},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(guard_build_path(prefix, origin, c.url, PageLoad::started), c.target) << c.url;
    EXPECT_EQ(guard_build_path(prefix, origin, c.url, PageLoad::finished), std::nullopt) << c.url;
  }
}

TEST(PageGuard, start_up_hands_the_guard_the_build_path_of_this_build) {
  const AppContext context = generated_context();
  EXPECT_EQ(build_path_prefix(context.build_id), "/build/" + context.build_id + "/");
  // A commit prefix and a UTC time with hyphens for colons: "10ac9fd-2026-11-01T15-19-16.051Z".
  EXPECT_EQ(context.build_id.size(), 32u) << context.build_id;
  EXPECT_TRUE(std::regex_match(context.build_id,
                               std::regex("[0-9a-f]{7}-[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}-[0-9]{2}-[0-9]{2}\\.[0-9]{3}Z")))
      << context.build_id;
  EXPECT_TRUE(context.assets.empty());
  EXPECT_EQ(context.main_window.label, "main");
  EXPECT_TRUE(context.settings.crash_report_endpoint.empty());
  EXPECT_TRUE(context.settings.update_feed_url.empty());
  EXPECT_TRUE(create_context_on_thread().ok());
}

// Every piece of managed state exists from start-up on, before any command asks for it.
TEST(StartUp, registers_the_four_pieces_of_managed_state) {
  auto made = make_runtime();
  ASSERT_TRUE(made.ok());
  const App& app = (*made)->app;
  EXPECT_NE(app.state<IncomingFiles>(), nullptr);
  EXPECT_NE(app.state<CoreSessionHostState>(), nullptr);
  EXPECT_NE(app.state<Kf2ImportStageState>(), nullptr);
  EXPECT_NE(app.state<VideoMediaRegistryState>(), nullptr);
}

}  // namespace
}  // namespace bw::app

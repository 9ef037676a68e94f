// The application as the executable builds it, over a private data folder "data" of a temporary folder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "app/lib/startup.h"
#include "test_support.h"

namespace bw::app::testing {

struct DataDirRuntime {
  DataDirRuntime() {
    auto made = make_runtime();
    EXPECT_TRUE(made.ok());
    rt = std::move(made).value();
  }
  std::filesystem::path data() const { return dir.path() / "data"; }
  Reply call(const std::string& name, json::Value args = json::Object{}) {
    return rt->shell.call(make_call(name, std::move(args)));
  }

  TempDir dir;
  ScopedEnv data_dir{"BRIGHTWAKE_DATA_DIR", data().string()};
  std::unique_ptr<Runtime> rt;
};

}  // namespace bw::app::testing

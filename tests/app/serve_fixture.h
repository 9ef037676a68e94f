// A running `brightwake serve` on 127.0.0.1, with its port and token read from its first lines.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace bw::app::testing {

// Starts the program with the given files, blocks in the constructor until it has printed its port
// and token, then lets tests post commands to `/ipc/` over HTTP.
struct Server {
  explicit Server(std::vector<std::string> files) : child(with_serve(std::move(files))) {
    std::string line;
    // The token line ends the loop, so the port line has to come before it; if output ends first,
    // the checks below fail but construction still completes.
    while (child.read_line(line)) {
      // 37 is the prefix length, so stoi starts at the first digit of the port.
      if (line.starts_with("brightwake: serving http://127.0.0.1:")) port = std::stoi(line.substr(37));
      if (line.starts_with("brightwake: token ")) {
        token = line.substr(18);
        break;
      }
    }
    EXPECT_GT(port, 0);
    EXPECT_EQ(token.size(), 64u);
  }
  // Static because it runs while `child`, the first member, is still being initialised.
  static std::vector<std::string> with_serve(std::vector<std::string> files) {
    files.insert(files.begin(), {BW_EXECUTABLE, "serve"});
    return files;
  }
  // Sends only the headers given: pass `auth()` for an authorised call, or others to test refusal.
  httplib::Result post(const std::string& command, const std::string& body, httplib::Headers headers,
                       const std::string& type = "application/json") {
    httplib::Client client("127.0.0.1", port);
    return client.Post(("/ipc/" + command).c_str(), headers, body, type.c_str());
  }
  httplib::Headers auth() const { return {{"Authorization", "Bearer " + token}}; }

  Child child;
  int port = 0;
  std::string token;
};

}  // namespace bw::app::testing

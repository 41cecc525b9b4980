#pragma once

#include "FixtureGuard.h"
#include "LoopbackHTTPServer.h"
#include "platform/net/CurlURLLoader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace quenbrook::test {

// A loopback server and the real loader, whose guard admits exactly that server.
class LoopbackLoaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.isListening());
        useIdleLimit(std::chrono::seconds(5));
    }

    // Generous by default, so a loaded machine never turns an answer into a time-out.
    void useIdleLimit(std::chrono::milliseconds limit) {
        platform::CurlURLLoader::Options options;
        options.guard = std::make_shared<FixtureGuard>(server.address(), server.port());
        options.idleTimeoutOverride = limit;
        loader = std::make_shared<platform::CurlURLLoader>(options);
    }

    LoopbackHTTPServer server;
    std::shared_ptr<platform::CurlURLLoader> loader;
};

}  // namespace quenbrook::test

// Long names, long banners and deeply nested files, each read on a thread
// with the stack macOS gives secondary threads (512 KB).
#include <gtest/gtest.h>

#include <pthread.h>

#include <exception>
#include <functional>
#include <limits>

#include "config/AppConfig.h"
#include "java/JavaChecker.h"
#include "support/Support.h"
#include "util/AppUtils.h"

namespace {

// Runs fn to its end on a thread with a 512 KB stack; its exception is
// raised again here.
void onSmallStack(const std::function<void()>& fn) {
  // Shared with the thread by pointer: the function to run and the exception it threw, since an
  // exception cannot propagate across the thread's start routine by itself.
  struct Call {
    const std::function<void()>* fn;
    std::exception_ptr failed;
  } call{&fn, nullptr};
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  // 512 * 1024 = 524288 bytes; code that recursed once per nesting level would overflow this and
  // crash the whole test process.
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 512 * 1024), 0);
  pthread_t thread;
  auto body = [](void* arg) -> void* {
    auto* c = static_cast<Call*>(arg);
    try {
      (*c->fn)();
    } catch (...) {
      c->failed = std::current_exception();
    }
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, body, &call), 0);
  // join waits for the thread to finish, so call and fn, both on this frame, outlive the thread's
  // use of them.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  // Rethrown on the calling thread, so the test sees the failure as if fn had run here.
  if (call.failed) std::rethrow_exception(call.failed);
}

class DeepInput : public test::LauncherTest {
 protected:
  void loadConfig() {
    auto config = std::make_shared<AppConfig>();
    config->loadConfig();
    app->config = config;
  }
};

TEST_F(DeepInput, LongRemoteNamesAreMapped) {
  folder.writeStartXml();
  loadConfig();
  // Expected results show the name is kept from just after the last occurrence of live/ (cases 1,
  // 2 and 4), and kept whole when there is none (case 3, with 4000 slashes).
  const std::string longest(4000, 'a');
  struct Case {
    std::string remote;
    std::string local;
  } cases[] = {
      {"dist/live/" + longest, longest},
      {longest + "/live/x.cfg", "x.cfg"},
      {"dist/" + std::string(4000, '/') + "x", "dist/" + std::string(4000, '/') + "x"},
      {"dist/live/lib/" + std::string(3000, 'l') + "live/x", "x"},
  };
  onSmallStack([&] {
    for (const Case& c : cases) EXPECT_EQ(AppUtils::mapRemote2LocalFileName(c.remote), c.local) << c.remote.size();
  });
}

TEST_F(DeepInput, ABannerWithAHugeVersionNumber) {
  // The version holds 300000 nines; the expected int64_t maximum means the reading saturates
  // instead of wrapping or failing.
  tools.stub("java", "java version \"1." + std::string(300000, '9') + "\"\n");
  int64_t version = 0;
  onSmallStack([&] { version = JavaChecker().JavaGetInstalledVersion(); });
  EXPECT_EQ(version, std::numeric_limits<int64_t>::max());
}

TEST_F(DeepInput, StartXmlNestedFiftyThousandDeep) {
  // 50000 nested n elements under deep; the walk expects 49999 dictionary levels, with the
  // innermost n holding the text end.
  constexpr int kDepth = 50000;
  std::string open, close;
  for (int i = 0; i < kDepth; ++i) {
    open += "<n>";
    close += "</n>";
  }
  test::writeFile(folder.root() / "start.xml",
                  "<start><env><exec>Client</exec></env><deep>" + open + "end" + close + "</deep></start>");
  onSmallStack([&] {
    // config is local to the lambda, so both parsing and destruction of the deep dictionary run on
    // the small stack.
    AppConfig config;
    config.loadConfig();
    EXPECT_EQ(config.get("env", "exec"), "Client");
    const ConfigDict* level = &config.configData.at("deep").dict();
    int depth = 0;
    while (level->at("n").isDict()) {
      level = &level->at("n").dict();
      ++depth;
    }
    EXPECT_EQ(depth, kDepth - 1);
    EXPECT_EQ(level->at("n").text(), "end");
  });  // and taken apart on that thread too
}

}  // namespace

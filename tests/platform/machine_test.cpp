// What the machine offers the threads of a search: moving off a core is a hint that leaves the
// thread free to run on every core it could run on before.
#include "platform/machine.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <string>
#include <thread>

namespace vorn {
namespace {

cpu_set_t Affinity() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  EXPECT_EQ(pthread_getaffinity_np(pthread_self(), sizeof mask, &mask), 0);
  return mask;
}

TEST(MoveOffCore, LeavesTheThreadItsWholeMask) {
  // On a thread of its own, so that a narrowed mask never stays with the test's main thread.
  std::thread([] {
    const cpu_set_t whole = Affinity();
    const int here = CurrentCore();
    ASSERT_GE(here, 0);
    cpu_set_t single;
    CPU_ZERO(&single);
    CPU_SET(static_cast<std::size_t>(here), &single);
    struct Case {
      std::string name;
      const cpu_set_t* mask;
      int core;
    };
    const Case cases[] = {
        {"the core it runs on", &whole, here},
        {"a core it does not run on", &whole, here == 0 ? 1 : 0},
        {"no core", &whole, -1},
        {"a core outside every mask", &whole, CPU_SETSIZE - 1},
        {"its only core", &single, here},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof *c.mask, c.mask), 0);
      MoveOffCore(c.core == here ? CurrentCore() : c.core);
      const cpu_set_t after = Affinity();
      EXPECT_TRUE(CPU_EQUAL(&after, c.mask));
      EXPECT_EQ(UsableCores(), CPU_COUNT(c.mask));
    }
  }).join();
}

}  // namespace
}  // namespace vorn

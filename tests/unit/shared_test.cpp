// The state holder mods keep their records in.
#include <gtest/gtest.h>

#include <string>

#include "framework/plinx/shared.h"
#include "framework/rt/link.h"
#include "sim/host.h"

using plinx::Shared;

namespace {

// Adds one to the caller's counter when destroyed, so a test sees exactly when the last holder or
// borrow lets a value go. The counter must outlive the record, so each test declares it before the
// holders.
struct Record {
  explicit Record(std::string n, int* deaths) : name(std::move(n)), deaths(deaths) {}
  ~Record() { ++*deaths; }
  std::string name;
  int* deaths;
};

}  // namespace

TEST(Shared, CopiesShareOneValueThatLivesAsLongAsTheLastHolderOrBorrow) {
  int deaths = 0;
  {
    auto a = Shared<Record>::make("lock", &deaths);
    Shared<Record> b = a;
    a.borrow()->name = "layers";
    EXPECT_EQ("layers", b.borrow()->name) << "one value behind both";
    {
      auto borrowed = b.borrow();
      a = Shared<Record>::make("npc", &deaths);
      b = a;
      EXPECT_EQ(0, deaths) << "a live borrow keeps its value";
      EXPECT_EQ("layers", borrowed->name);
    }
    // The first record lost both holders when a and b were reassigned and its borrow with the
    // inner scope, so it is gone only now.
    EXPECT_EQ(1, deaths);
    Shared<Record> moved = std::move(a);
    EXPECT_EQ("npc", moved.borrow()->name);
  }
  EXPECT_EQ(2, deaths);
}

TEST(Shared, BorrowsOneAfterTheOther) {
  int deaths = 0;
  auto a = Shared<Record>::make("x", &deaths);
  Shared<Record> b = a;
  for (int i = 0; i < 2; ++i) {
    // This borrow ends with each pass; held any longer, it would make the next one panic.
    auto first = a.borrow();
    first->name += "y";
  }
  EXPECT_EQ("xyy", b.borrow()->name);
}

// A second borrow while one is live is a broken invariant: the panic names the line of the
// second borrow.
TEST(SharedDeathTest, ASecondLiveBorrowPanics) {
  int deaths = 0;
  auto a = Shared<Record>::make("x", &deaths);
  Shared<Record> b = a;
  // The statement runs in a child process, so the link record and the debug echo set in it do not
  // reach other tests.
  EXPECT_DEATH(
      {
        gamesim::fill_link_record(PLINX_LINK, gamesim::HostOptions{}, gamesim::game_cheat_input_address());
        plinx::rt::record_link_address();
        gamesim::Host::get().echo_debug = true;
        auto first = a.borrow();
        auto second = b.borrow();
      },
      "panicked at .*shared_test.cpp:[0-9]+:\nthe state is already borrowed");
}

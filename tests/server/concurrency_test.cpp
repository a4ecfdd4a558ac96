// The class object from many threads at once: DllGetClassObject on a freshly loaded
// module, AddRef and Release of the class object, and LockServer.
#include <windows.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "rynapi.h"

#include "support/hresult_printer.h"
#include "support/loaded_server.h"
#include "support/module_path.h"

namespace rynapi::test {
namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 20;  // each on a freshly loaded module, so the first request races
constexpr int kCallsPerThread = 500;

TEST(ConcurrencyTest, OneClassObjectAndABalancedLockCount) {
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        LoadedServer server(WindowsPath(RYNAPI_DLL_PATH));
        ASSERT_TRUE(server);
        std::atomic<int> ready{0};
        std::atomic<int> failures{0};
        std::vector<std::set<void*>> seen(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                ++ready;
                while (ready.load() < kThreads) {
                }
                for (int i = 0; i < kCallsPerThread; ++i) {
                    IClassFactory* factory = nullptr;
                    if (FAILED(server.GetClassObject(CLSID_RynAPI, IID_PPV_ARGS(&factory)))) {
                        ++failures;
                        continue;
                    }
                    seen[t].insert(factory);
                    factory->AddRef();
                    factory->LockServer(TRUE);
                    factory->Release();
                    factory->LockServer(FALSE);
                    factory->Release();
                }
            });
        }
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(0, failures.load());
        std::set<void*> all;
        for (const auto& s : seen) all.insert(s.begin(), s.end());
        EXPECT_EQ(1u, all.size()) << "every thread got the one class object";
        EXPECT_HR(S_OK, server.CanUnloadNow());
    }
}

}  // namespace
}  // namespace rynapi::test

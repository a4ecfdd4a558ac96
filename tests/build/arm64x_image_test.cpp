// The ARM64X rynapi.dll, read from the image itself: its Arm64EC view cannot run here
// (arm64 Wine has no Arm64EC side), so what that view gives a host is checked from the
// bytes: each view's machine, exports, entry thunks, load configuration, TLS index and
// imports.
//   RYNAPI_ARM64X_DLL       the packaged arm64\rynapi.dll (stripped)
//   RYNAPI_ARM64X_TREE_DLL  the same link before stripping, whose symbols name the code
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "hybrid_image.h"
#include "support/module_path.h"

namespace {

using hybrid_image::CodeKind;
using hybrid_image::HybridImage;
using hybrid_image::View;

const char* const kEntryPoints[] = {"DllCanUnloadNow", "DllGetClassObject", "DllInstall", "DllRegisterServer",
                                    "DllUnregisterServer"};

// What a user's machine has in System32: the Windows DLLs and the Universal C Runtime.
bool IsSystemDll(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    static const std::set<std::string> kSystemDlls = {"kernel32.dll", "advapi32.dll", "ole32.dll",
                                                      "oleaut32.dll", "user32.dll",   "ucrtbase.dll"};
    return kSystemDlls.count(name) != 0 || name.rfind("api-ms-win-crt-", 0) == 0;
}

// Each check gives the faults it finds, one line each; none means it holds.
using Faults = std::vector<std::string>;

// The code that an Arm64EC export runs: the linker makes an export of Arm64EC code an x64
// thunk that jumps there, so that x64 callers reach it as x64 code.
uint32_t EcFunctionOf(const View& view, uint32_t rva) {
    if (view.KindAt(rva) == CodeKind::Amd64) {
        if (std::optional<uint32_t> target = view.ExportThunkTarget(rva)) return *target;
    }
    return rva;
}

Faults CheckMachines(const HybridImage& image) {
    Faults faults;
    if (image.native.machine != hybrid_image::kMachineArm64) faults.push_back("the native view is not ARM64");
    if (image.ec.machine != hybrid_image::kMachineAmd64) {
        faults.push_back("the ARM64X relocations do not make the other view x64 (Arm64EC)");
    }
    return faults;
}

// Both views export exactly the five entry points, each from its own kind of code.
Faults CheckExports(const HybridImage& image) {
    Faults faults;
    const std::set<std::string> expected(std::begin(kEntryPoints), std::end(kEntryPoints));
    for (const auto& [view, name, kind] : {std::tuple{&image.native, "native", CodeKind::Arm64},
                                           std::tuple{&image.ec, "Arm64EC", CodeKind::Arm64Ec}}) {
        std::set<std::string> names;
        for (const auto& [export_name, rva] : view->exports) {
            names.insert(export_name);
            if (image.ec.KindAt(EcFunctionOf(image.ec, rva)) != kind) {
                faults.push_back(std::string("the ") + name + " view's " + export_name +
                                 " is not in its own code");
            }
        }
        if (names != expected)
            faults.push_back(std::string("the ") + name + " view does not export the five entry points");
    }
    if (image.native.image.Directory(hybrid_image::kExports) ==
        image.ec.image.Directory(hybrid_image::kExports)) {
        faults.push_back("both views share one export table");
    }
    return faults;
}

// The Arm64EC view's exports are the Arm64EC functions of their names ("#name").
Faults CheckExportsReachTheirFunctions(const HybridImage& image) {
    Faults faults;
    for (const auto& [name, rva] : image.ec.exports) {
        auto [first, last] = image.symbols.equal_range("#" + name);
        const uint32_t function = EcFunctionOf(image.ec, rva);
        if (std::none_of(first, last, [function](const auto& symbol) { return symbol.second == function; })) {
            faults.push_back("the Arm64EC export " + name + " is not the Arm64EC function #" + name);
        }
    }
    return faults;
}

// An x64 caller reaches Arm64EC code only through an entry thunk: every export and every
// absolute pointer (vtables included) into Arm64EC code needs one, itself in code. The
// import address tables are left out: the loader fills them, for Arm64EC callers.
Faults CheckEntryThunks(const HybridImage& image) {
    Faults faults;
    std::set<uint32_t> targets;
    for (const auto& [name, rva] : image.ec.exports) targets.insert(EcFunctionOf(image.ec, rva));
    for (const auto& [where, target] : image.ec.pointers) {
        if (!image.ec.InImportAddressTables(where)) targets.insert(target);
    }
    for (uint32_t target : targets) {
        if (image.ec.KindAt(target) != CodeKind::Arm64Ec) continue;
        std::optional<uint32_t> thunk = image.ec.EntryThunk(target);
        if (!thunk || !image.ec.KindAt(*thunk)) {
            char text[96];
            std::snprintf(text, sizeof text, "the Arm64EC code at RVA 0x%x has no entry thunk", target);
            faults.push_back(text);
        }
    }
    return faults;
}

// Each view has its own load configuration (the Arm64EC one with the hybrid metadata),
// and where a view has TLS, its own index: one shared with the native view is one that
// the loader sets for the native view alone.
Faults CheckLoadConfigurationsAndTls(const HybridImage& image) {
    Faults faults;
    if (!image.native.load_config || !image.ec.load_config) {
        faults.push_back("a view has no load configuration");
        return faults;
    }
    if (image.native.load_config->where == image.ec.load_config->where) {
        faults.push_back("both views share one load configuration");
    }
    if (image.ec.load_config->chpe_metadata == 0 || image.ec.code_map.empty()) {
        faults.push_back("the Arm64EC load configuration has no hybrid metadata");
    }
    if (image.native.tls && image.ec.tls) {
        if (image.native.image.Directory(hybrid_image::kTls) ==
            image.ec.image.Directory(hybrid_image::kTls)) {
            faults.push_back("both views share one TLS directory");
        }
        if (image.native.tls->index_address == image.ec.tls->index_address) {
            faults.push_back("both views share one TLS index");
        }
    } else if (image.native.tls.has_value() != image.ec.tls.has_value()) {
        faults.push_back("one view has TLS and the other none");
    }
    return faults;
}

Faults CheckImports(const HybridImage& image) {
    Faults faults;
    for (const auto& [view, name] : {std::pair{&image.native, "native"}, std::pair{&image.ec, "Arm64EC"}}) {
        if (view->imports.empty()) faults.push_back(std::string("the ") + name + " view imports nothing");
        for (const std::string& dll : view->imports) {
            if (!IsSystemDll(dll)) faults.push_back(std::string("the ") + name + " view imports " + dll);
        }
    }
    return faults;
}

HybridImage ReadImage(const char* variable) {
    const char* path = std::getenv(variable);
    if (path == nullptr) {
        ADD_FAILURE() << variable << " is not set";
        return {};
    }
    std::optional<std::vector<uint8_t>> file = hybrid_image::ReadFile(rynapi::test::WindowsPath(path));
    if (!file) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    std::string error;
    std::optional<HybridImage> image = hybrid_image::Read(*file, &error);
    if (!image) {
        ADD_FAILURE() << path << ": " << error;
        return {};
    }
    return std::move(*image);
}

std::string Lines(const Faults& faults) {
    std::string text;
    for (const std::string& fault : faults) text += "\n  " + fault;
    return text;
}

class Arm64xImageTest : public testing::Test {
protected:
    static void SetUpTestSuite() { packaged_ = new HybridImage(ReadImage("RYNAPI_ARM64X_DLL")); }
    static void TearDownTestSuite() {
        delete packaged_;
        packaged_ = nullptr;
    }
    static HybridImage* packaged_;
};
HybridImage* Arm64xImageTest::packaged_ = nullptr;

TEST_F(Arm64xImageTest, HoldsInBothViews) {
    const struct {
        const char* what;
        std::function<Faults(const HybridImage&)> check;
    } kChecks[] = {
        {"machines", CheckMachines},        {"exports", CheckExports},
        {"entry thunks", CheckEntryThunks}, {"load configurations and TLS", CheckLoadConfigurationsAndTls},
        {"imports", CheckImports},
    };
    for (const auto& check : kChecks) {
        SCOPED_TRACE(check.what);
        const Faults faults = check.check(*packaged_);
        EXPECT_TRUE(faults.empty()) << Lines(faults);
    }
    // What the loader reads to tell the views apart must be there at all.
    EXPECT_FALSE(packaged_->ec.code_map.empty());
    EXPECT_TRUE(packaged_->symbols.empty()) << "the packaged image is not stripped";
}

// The unstripped link names its functions: the Arm64EC exports are the Arm64EC functions
// of the same names, and the stripped image is that link's layout.
TEST_F(Arm64xImageTest, ArmEcExportsAreTheArmEcFunctionsOfTheirNames) {
    const HybridImage tree = ReadImage("RYNAPI_ARM64X_TREE_DLL");
    ASSERT_FALSE(tree.symbols.empty());
    const Faults faults = CheckExportsReachTheirFunctions(tree);
    EXPECT_TRUE(faults.empty()) << Lines(faults);
    EXPECT_EQ(tree.ec.exports, packaged_->ec.exports);
    EXPECT_EQ(tree.native.exports, packaged_->native.exports);
}

// Each check finds the fault it is for, in a copy of the packaged image's views with that
// one fault put in.
TEST_F(Arm64xImageTest, ChecksFindTheirFaults) {
    const struct {
        const char* fault;
        std::function<void(HybridImage&)> put_in;
        std::function<Faults(const HybridImage&)> check;
    } kCases[] = {
        {"the ARM64X relocations do not make the other view x64 (Arm64EC)",
         [](HybridImage& image) { image.ec.machine = image.native.machine; }, CheckMachines},
        {"the Arm64EC view does not export the five entry points",
         [](HybridImage& image) { image.ec.exports.erase("DllInstall"); }, CheckExports},
        {"the Arm64EC view's DllGetClassObject is not in its own code",
         [](HybridImage& image) {
             image.ec.exports["DllGetClassObject"] = image.native.exports["DllGetClassObject"];
         },
         CheckExports},
        {"both views share one TLS index",
         [](HybridImage& image) {
             if (!image.native.tls) image.native.tls = hybrid_image::Tls{0x1000, 0};
             image.ec.tls = image.native.tls;
         },
         CheckLoadConfigurationsAndTls},
        {"both views share one load configuration",
         [](HybridImage& image) { image.ec.load_config->where = image.native.load_config->where; },
         CheckLoadConfigurationsAndTls},
        {"the Arm64EC view imports libc++.dll",
         [](HybridImage& image) { image.ec.imports.push_back("libc++.dll"); }, CheckImports},
    };
    for (const auto& fault : kCases) {
        SCOPED_TRACE(fault.fault);
        HybridImage image = *packaged_;
        fault.put_in(image);
        const Faults faults = fault.check(image);
        EXPECT_NE(faults.end(), std::find(faults.begin(), faults.end(), fault.fault)) << Lines(faults);
    }
}

// An Arm64EC function whose entry thunk offset is gone: the word before it cleared.
TEST_F(Arm64xImageTest, EntryThunkCheckFindsAFunctionWithoutOne) {
    HybridImage image = *packaged_;
    const uint32_t function = EcFunctionOf(image.ec, image.ec.exports.at("DllCanUnloadNow"));
    const uint32_t zero = 0;
    image.ec.image.Write(function - 4, &zero, 4);
    const Faults faults = CheckEntryThunks(image);
    ASSERT_EQ(1u, faults.size()) << Lines(faults);
    EXPECT_NE(std::string::npos, faults[0].find("has no entry thunk"));
}

}  // namespace

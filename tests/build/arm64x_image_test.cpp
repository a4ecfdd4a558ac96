// The ARM64X rynapi.dll, read from the image itself: what each of its views gives the
// loader and a caller — machines, exports and the functions they reach, entry and exit
// thunks, load configurations, TLS, imports and their auxiliary tables, the code map, the
// entry point, the unwind tables and the resources — checked from the bytes, and each
// check shown to find its fault in a broken copy of the image.
//   RYNAPI_ARM64X_DLL       the packaged arm64\rynapi.dll (stripped)
//   RYNAPI_ARM64X_TREE_DLL  the same link before stripping, whose symbols name the code
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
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

bool HasSymbol(const HybridImage& image, const std::string& name, uint32_t rva) {
    auto [first, last] = image.symbols.equal_range(name);
    return std::any_of(first, last, [rva](const auto& symbol) { return symbol.second == rva; });
}

// Whether rva starts a thunk whose symbol has that prefix; true where no symbols name the
// code.
bool StartsThunk(const HybridImage& image, const char* prefix, uint32_t rva) {
    if (image.symbols.empty()) return true;
    return std::any_of(image.symbols.begin(), image.symbols.end(), [prefix, rva](const auto& symbol) {
        return symbol.second == rva && symbol.first.rfind(prefix, 0) == 0;
    });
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

// The Arm64EC view's exports are the Arm64EC functions of their names ("#name"), which
// the image's symbols (or those of the link it was stripped from) name.
Faults CheckExportsReachTheirFunctions(const HybridImage& image) {
    Faults faults;
    if (image.symbols.empty()) return {"no symbols name the image's functions"};
    for (const char* name : kEntryPoints) {
        auto exported = image.ec.exports.find(name);
        if (exported == image.ec.exports.end()) continue;  // the check of the exports says so
        if (!HasSymbol(image, std::string("#") + name, EcFunctionOf(image.ec, exported->second))) {
            faults.push_back(std::string("the Arm64EC export ") + name + " is not the Arm64EC function #" +
                             name);
        }
    }
    return faults;
}

// An x64 caller reaches Arm64EC code only through an entry thunk: every export and every
// absolute pointer (vtables included) into Arm64EC code needs one, itself Arm64EC code
// and, where symbols name the code, the start of an entry thunk, not some other code. The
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
        if (!thunk) {
            faults.push_back("the Arm64EC code at RVA " + Hex(target) + " has no entry thunk");
        } else if (image.ec.KindAt(*thunk) != CodeKind::Arm64Ec ||
                   !StartsThunk(image, "$ientry_thunk$", *thunk)) {
            faults.push_back("the entry thunk of the Arm64EC code at RVA " + Hex(target) + " (at " +
                             Hex(*thunk) + ") is not Arm64EC code or not the start of an entry thunk");
        }
    }
    return faults;
}

// Each view has its own load configuration, and both point at the one hybrid metadata,
// which has a code map.
Faults CheckLoadConfigurations(const HybridImage& image) {
    if (!image.native.load_config || !image.ec.load_config) return {"a view has no load configuration"};
    Faults faults;
    if (image.native.load_config->where == image.ec.load_config->where) {
        faults.push_back("both views share one load configuration");
    }
    if (image.ec.load_config->chpe_metadata == 0 || image.ec.code_map.empty()) {
        faults.push_back("the Arm64EC load configuration has no hybrid metadata");
    }
    if (image.native.load_config->chpe_metadata != image.ec.load_config->chpe_metadata) {
        faults.push_back("the native load configuration does not point at the hybrid metadata");
    }
    return faults;
}

// Where a view has TLS, its own directory and index: one shared with the native view is
// one that the loader sets for the native view alone.
Faults CheckTls(const HybridImage& image) {
    Faults faults;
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

// The loader of an Arm64EC process calls the Arm64EC view's TLS callbacks as that view's
// code.
Faults CheckTlsCallbacks(const HybridImage& image) {
    Faults faults;
    if (!image.ec.tls) return faults;
    for (uint32_t callback : image.ec.tls->callback_rvas) {
        if (image.ec.KindAt(callback) != CodeKind::Arm64Ec) {
            faults.push_back("the Arm64EC view's TLS callback at RVA " + Hex(callback) +
                             " is not Arm64EC code");
        }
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

// The Arm64EC view's import descriptors are whole: each DLL named, its lookup and address
// tables alike entry by entry (the file's address table is the unbound lookup table),
// inside the import address table, each function named; and every import that Arm64EC
// code calls (an auxiliary table entry) is one of them.
Faults CheckImportDescriptors(const HybridImage& image) {
    Faults faults;
    const View& ec = image.ec;
    const hybrid_image::DataDirectory iat = ec.image.Directory(hybrid_image::kImportAddresses);
    std::vector<std::pair<uint32_t, uint32_t>> slots;
    for (const hybrid_image::ImportDescriptor& descriptor : ec.import_descriptors) {
        const std::string what =
            "the Arm64EC view's import of " + (descriptor.dll.empty() ? "?" : descriptor.dll);
        const uint32_t end =
            descriptor.address_table + 8 * static_cast<uint32_t>(descriptor.addresses.size());
        if (descriptor.dll.empty() || descriptor.lookup_table == 0 || descriptor.lookups.empty() ||
            descriptor.lookups != descriptor.addresses || descriptor.address_table < iat.rva ||
            end > iat.rva + iat.size) {
            faults.push_back(what + " is not whole: its name, lookup table or address table");
        }
        if (std::any_of(descriptor.functions.begin(), descriptor.functions.end(),
                        [](const std::string& function) { return function.empty(); })) {
            faults.push_back(what + " names a function it cannot read");
        }
        slots.emplace_back(descriptor.address_table, end);
    }
    for (uint32_t offset = 0; ec.auxiliary_iat != 0 && offset + 8 <= iat.size; offset += 8) {
        if (ec.image.Read64(ec.auxiliary_iat + offset) == 0) continue;
        const uint32_t slot = iat.rva + offset;
        if (std::none_of(slots.begin(), slots.end(),
                         [slot](const auto& range) { return slot >= range.first && slot < range.second; })) {
            faults.push_back("the import at RVA " + Hex(slot) +
                             " that Arm64EC code calls is in no import descriptor");
        }
    }
    return faults;
}

// The auxiliary import address table, entry by entry beside the Arm64EC view's import
// address table, holds the import check thunk of that same import, and its copy, which
// the hybrid metadata names beside it, holds the same entries.
Faults CheckAuxiliaryImportAddressTables(const HybridImage& image) {
    const View& ec = image.ec;
    if (ec.auxiliary_iat == 0 || ec.auxiliary_iat_copy == 0) {
        return {"the hybrid metadata has no auxiliary import address table or no copy"};
    }
    Faults faults;
    const uint32_t iat = ec.image.Directory(hybrid_image::kImportAddresses).rva;
    for (const hybrid_image::ImportDescriptor& descriptor : ec.import_descriptors) {
        for (uint32_t i = 0; i < descriptor.addresses.size(); ++i) {
            const uint32_t offset = descriptor.address_table + 8 * i - iat;
            const uint64_t entry = ec.image.Read64(ec.auxiliary_iat + offset);
            const std::string what =
                descriptor.dll + "!" + (i < descriptor.functions.size() ? descriptor.functions[i] : "?");
            if (ec.image.Read64(ec.auxiliary_iat_copy + offset) != entry) {
                faults.push_back("the auxiliary import address table's copy differs at " + what);
            }
            if (entry == 0) continue;  // called by no Arm64EC code by its name
            const auto thunk = ec.ImportCheckThunkAt(static_cast<uint32_t>(entry - ec.image.ImageBase()));
            if (!thunk || thunk->address_slot != descriptor.address_table + 8 * i) {
                faults.push_back("the auxiliary import address table's entry for " + what +
                                 " is not that import's check thunk");
            }
        }
    }
    return faults;
}

// Every import check thunk hands the loader an exit thunk (Arm64EC code and, where symbols
// name the code, the start of an exit thunk) for the call that it finds going to x64 code.
Faults CheckImportCheckThunksHaveExitThunks(const HybridImage& image) {
    Faults faults;
    const View& ec = image.ec;
    const hybrid_image::DataDirectory iat = ec.image.Directory(hybrid_image::kImportAddresses);
    for (uint32_t offset = 0; ec.auxiliary_iat != 0 && offset + 8 <= iat.size; offset += 8) {
        const uint64_t entry = ec.image.Read64(ec.auxiliary_iat + offset);
        if (entry == 0) continue;
        const uint32_t rva = static_cast<uint32_t>(entry - ec.image.ImageBase());
        const auto thunk = ec.ImportCheckThunkAt(rva);
        if (thunk && ec.KindAt(thunk->exit_thunk) == CodeKind::Arm64Ec &&
            StartsThunk(image, "$iexit_thunk$", thunk->exit_thunk)) {
            continue;
        }
        std::string name = "?";
        const uint64_t lookup = ec.image.Read64(iat.rva + offset);
        if (lookup != 0 && lookup >> 31 == 0) name = ec.image.ReadString(static_cast<uint32_t>(lookup) + 2);
        faults.push_back("the import check thunk of " + name + " (at RVA " + Hex(rva) +
                         ") has no exit thunk");
    }
    return faults;
}

// The code map, which tells the loader what kind of code lies where: in order, without
// overlaps, each range inside a code section.
Faults CheckCodeMap(const HybridImage& image) {
    Faults faults;
    const std::vector<hybrid_image::CodeRange>& map = image.ec.code_map;
    for (size_t i = 0; i < map.size(); ++i) {
        if (i > 0 && map[i].begin < map[i - 1].end) {
            faults.push_back("the code map's range at " + Hex(map[i].begin) + " is out of order or overlaps");
        }
        const auto& sections = image.ec.image.Sections();
        if (map[i].begin >= map[i].end ||
            std::none_of(sections.begin(), sections.end(),
                         [&range = map[i]](const hybrid_image::Section& section) {
                             return (section.characteristics & 0x20) != 0 && range.begin >= section.rva &&
                                    range.end <= section.rva + section.virtual_size;
                         })) {
            faults.push_back("the code map's range at " + Hex(map[i].begin) + " is not in a code section");
        }
    }
    return faults;
}

// Each view starts in its own code: the Arm64EC one (an x64 thunk) in Arm64EC code.
Faults CheckEntryPoints(const HybridImage& image) {
    Faults faults;
    if (image.ec.KindAt(image.native.entry_point) != CodeKind::Arm64) {
        faults.push_back("the native entry point is not ARM64 code");
    }
    if (image.ec.KindAt(EcFunctionOf(image.ec, image.ec.entry_point)) != CodeKind::Arm64Ec) {
        faults.push_back("the Arm64EC entry point does not reach Arm64EC code");
    }
    return faults;
}

// Each view's ARM64 unwind table lies in the image, in order, and has every function of
// that view's code that either view's table has (leaf functions have none): without it an
// exception, or a crash report, cannot get past the view's code. The Arm64EC view's is
// the one its hybrid metadata names.
Faults CheckUnwindTables(const HybridImage& image) {
    Faults faults;
    auto starts = [&image](const View& view, CodeKind kind) {
        std::set<uint32_t> begins;
        for (const hybrid_image::RuntimeFunction& function : view.arm64_functions) {
            if (image.ec.KindAt(function.begin) == kind) begins.insert(function.begin);
        }
        return begins;
    };
    for (const auto& [view, name, kind] : {std::tuple{&image.native, "native", CodeKind::Arm64},
                                           std::tuple{&image.ec, "Arm64EC", CodeKind::Arm64Ec}}) {
        const std::vector<hybrid_image::RuntimeFunction>& functions = view->arm64_functions;
        if (!view->unwind_tables_inside ||
            !std::is_sorted(functions.begin(), functions.end(),
                            [](const auto& a, const auto& b) { return a.begin < b.begin; })) {
            faults.push_back(std::string("the ") + name + " view's unwind table is not whole");
        }
        std::set<uint32_t> expected = starts(image.native, kind);
        expected.merge(starts(image.ec, kind));
        const std::set<uint32_t> found = starts(*view, kind);
        if (found.empty() || found != expected) {
            faults.push_back(std::string("the ") + name + " view's unwind table has " +
                             std::to_string(found.size()) + " of the " + std::to_string(expected.size()) +
                             " functions of its own code");
        }
    }
    return faults;
}

// The resources (the version and the type library that registration reads through
// either view) are the Arm64EC view's too.
Faults CheckResources(const HybridImage& image) {
    const hybrid_image::DataDirectory native = image.native.image.Directory(hybrid_image::kResources);
    const hybrid_image::DataDirectory ec = image.ec.image.Directory(hybrid_image::kResources);
    if (native.rva == 0 || !(native == ec)) return {"the Arm64EC view has not the image's resources"};
    return {};
}

struct Check {
    const char* what;
    Faults (*check)(const HybridImage&);
};
const Check kChecks[] = {
    {"machines", CheckMachines},
    {"exports", CheckExports},
    {"exports reach their functions", CheckExportsReachTheirFunctions},
    {"entry thunks", CheckEntryThunks},
    {"load configurations", CheckLoadConfigurations},
    {"TLS", CheckTls},
    {"TLS callbacks", CheckTlsCallbacks},
    {"imports", CheckImports},
    {"import descriptors", CheckImportDescriptors},
    {"auxiliary import address tables", CheckAuxiliaryImportAddressTables},
    {"exit thunks", CheckImportCheckThunksHaveExitThunks},
    {"code map", CheckCodeMap},
    {"entry points", CheckEntryPoints},
    {"unwind tables", CheckUnwindTables},
    {"resources", CheckResources},
};

std::optional<std::vector<uint8_t>> ReadBytes(const char* variable) {
    const char* path = std::getenv(variable);
    if (path == nullptr) {
        ADD_FAILURE() << variable << " is not set";
        return std::nullopt;
    }
    std::optional<std::vector<uint8_t>> file = hybrid_image::ReadFile(rynapi::test::WindowsPath(path));
    if (!file) ADD_FAILURE() << "cannot read " << path;
    return file;
}

HybridImage ReadImage(const std::vector<uint8_t>& file) {
    std::string error;
    std::optional<HybridImage> image = hybrid_image::Read(file, &error);
    if (!image) {
        ADD_FAILURE() << error;
        return {};
    }
    return std::move(*image);
}

std::string Lines(const Faults& faults) {
    std::string text;
    for (const std::string& fault : faults) text += "\n  " + fault;
    return text;
}

// Whether two images have the same sections, and with `code` the same code in them: a
// stripped image and the link it was stripped from.
bool SameLayout(const View& a, const View& b, bool code) {
    const auto& sections = a.image.Sections();
    if (sections.size() != b.image.Sections().size()) return false;
    for (size_t i = 0; i < sections.size(); ++i) {
        const hybrid_image::Section& other = b.image.Sections()[i];
        if (sections[i].rva != other.rva || sections[i].virtual_size != other.virtual_size) return false;
        if (!code || (sections[i].characteristics & 0x20) == 0) continue;
        for (uint32_t at = 0; at < sections[i].virtual_size; at += 4) {
            if (a.image.Read32(sections[i].rva + at) != b.image.Read32(sections[i].rva + at)) return false;
        }
    }
    return true;
}

class Arm64xImageTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        file_ = new std::vector<uint8_t>(ReadBytes("RYNAPI_ARM64X_DLL").value_or(std::vector<uint8_t>()));
        packaged_ = new HybridImage(ReadImage(*file_));
        std::optional<std::vector<uint8_t>> tree_file = ReadBytes("RYNAPI_ARM64X_TREE_DLL");
        tree_ = new HybridImage(ReadImage(tree_file.value_or(std::vector<uint8_t>())));
    }
    static void TearDownTestSuite() {
        delete file_;
        delete packaged_;
        delete tree_;
        file_ = nullptr;
        packaged_ = nullptr;
        tree_ = nullptr;
    }
    // The packaged image (or a broken copy) with the symbols of the link it was stripped
    // from, which name its code where the two have the same layout.
    static HybridImage Named(HybridImage image) {
        if (SameLayout(image.native, tree_->native, false)) image.symbols = tree_->symbols;
        return image;
    }
    static std::vector<uint8_t>* file_;
    static HybridImage* packaged_;
    static HybridImage* tree_;
};
std::vector<uint8_t>* Arm64xImageTest::file_ = nullptr;
HybridImage* Arm64xImageTest::packaged_ = nullptr;
HybridImage* Arm64xImageTest::tree_ = nullptr;

TEST_F(Arm64xImageTest, HoldsInBothViews) {
    EXPECT_TRUE(packaged_->symbols.empty()) << "the packaged image is not stripped";
    ASSERT_FALSE(tree_->symbols.empty());
    ASSERT_TRUE(SameLayout(packaged_->native, tree_->native, true))
        << "the packaged image is not the tree's link";
    EXPECT_EQ(tree_->ec.exports, packaged_->ec.exports);
    EXPECT_EQ(tree_->native.exports, packaged_->native.exports);
    const HybridImage image = Named(*packaged_);
    for (const Check& check : kChecks) {
        SCOPED_TRACE(check.what);
        const Faults faults = check.check(image);
        EXPECT_TRUE(faults.empty()) << Lines(faults);
    }
}

// The broken copies: the packaged image's file with one fault that a loader or a caller
// would meet put into its bytes. Each breaks its own check and no other.
void Put(std::vector<uint8_t>& file, const View& view, uint32_t rva, const void* bytes, uint32_t size) {
    std::optional<uint32_t> offset = view.image.FileOffset(rva);
    ASSERT_TRUE(offset && *offset + size <= file.size())
        << "RVA " << Hex(rva) << " is in no section's file data";
    std::memcpy(file.data() + *offset, bytes, size);
}
void Put32(std::vector<uint8_t>& file, const View& view, uint32_t rva, uint32_t value) {
    Put(file, view, rva, &value, 4);
}
void Put64(std::vector<uint8_t>& file, const View& view, uint32_t rva, uint64_t value) {
    Put(file, view, rva, &value, 8);
}
// The ARM64X relocation that gives the Arm64EC view the value at rva.
const hybrid_image::Arm64xFixup* FixupOf(const HybridImage& image, uint32_t rva) {
    for (const hybrid_image::Arm64xFixup& fixup : image.fixups) {
        if (fixup.target == rva) return &fixup;
    }
    ADD_FAILURE() << "no ARM64X relocation for RVA " << Hex(rva);
    return nullptr;
}
uint32_t HeaderField(const HybridImage& image, uint32_t offset) {
    return image.native.image.Read32(0x3C) + offset;  // from the PE signature
}
constexpr uint32_t kEntryPointField = 24 + 16;
constexpr uint32_t kDirectories = 24 + 112;

TEST_F(Arm64xImageTest, EachCheckFindsItsFaultInABrokenCopy) {
    using Image = HybridImage;
    using File = std::vector<uint8_t>;
    const struct {
        const char* check;
        const char* fault;
        std::function<void(File&, const Image&)> put_in;
    } kCopies[] = {
        {"machines", "the Arm64EC view's machine left ARM64",
         [](File& file, const Image& image) {
             const uint16_t arm64 = hybrid_image::kMachineArm64;
             if (auto fixup = FixupOf(image, HeaderField(image, 4)))
                 Put(file, image.native, fixup->value, &arm64, 2);
         }},
        {"exports", "an Arm64EC export's name misspelt",
         [](File& file, const Image& image) {
             const hybrid_image::DataDirectory exports = image.ec.image.Directory(hybrid_image::kExports);
             const uint32_t names = image.ec.image.Read32(exports.rva + 0x20);
             Put(file, image.native, image.ec.image.Read32(names), "X", 1);
         }},
        {"exports reach their functions", "two Arm64EC exports swapped",
         [](File& file, const Image& image) {
             const uint32_t functions =
                 image.ec.image.Read32(image.ec.image.Directory(hybrid_image::kExports).rva + 0x1C);
             Put32(file, image.native, functions, image.ec.image.Read32(functions + 4));
             Put32(file, image.native, functions + 4, image.ec.image.Read32(functions));
         }},
        {"entry thunks", "an entry thunk offset 4 bytes into its thunk",
         [](File& file, const Image& image) {
             const uint32_t function = EcFunctionOf(image.ec, image.ec.exports.at("DllCanUnloadNow"));
             Put32(file, image.native, function - 4, image.ec.image.Read32(function - 4) + 4);
         }},
        {"load configurations", "the native load configuration without the hybrid metadata",
         [](File& file, const Image& image) {
             Put64(file, image.native, image.native.load_config->where.rva + 0xC8, 0);
         }},
        {"TLS", "the Arm64EC TLS directory given the native view's index",
         [](File& file, const Image& image) {
             Put64(file, image.native, image.ec.image.Directory(hybrid_image::kTls).rva + 16,
                   image.native.tls->index_address);
         }},
        {"TLS callbacks", "an Arm64EC TLS callback that is the native one",
         [](File& file, const Image& image) {
             const uint64_t base = image.ec.image.ImageBase();
             Put64(file, image.native, static_cast<uint32_t>(image.ec.tls->callbacks - base),
                   base + image.native.tls->callback_rvas.at(0));
         }},
        {"imports", "an import of a DLL that Windows does not have",
         [](File& file, const Image& image) {
             const uint32_t descriptor = image.native.image.Directory(hybrid_image::kImports).rva;
             Put(file, image.native, image.native.image.Read32(descriptor + 12), "X", 1);
         }},
        {"import descriptors", "an Arm64EC import's lookup table cut short",
         [](File& file, const Image& image) {
             for (const hybrid_image::ImportDescriptor& descriptor : image.ec.import_descriptors) {
                 if (descriptor.lookups.size() < 2) continue;
                 return Put64(file, image.native, descriptor.lookup_table + 8, 0);
             }
         }},
        {"auxiliary import address tables",
         "an entry of the auxiliary table's copy that is the next import's",
         [](File& file, const Image& image) {
             const uint32_t iat = image.ec.image.Directory(hybrid_image::kImportAddresses).rva;
             const uint32_t entry =
                 image.ec.auxiliary_iat_copy + image.ec.import_descriptors.at(0).address_table - iat;
             Put64(file, image.native, entry, image.ec.image.Read64(entry + 8));
         }},
        {"exit thunks", "an import check thunk that hands over no exit thunk",
         [](File& file, const Image& image) {
             const uint32_t iat = image.ec.image.Directory(hybrid_image::kImportAddresses).rva;
             const hybrid_image::ImportDescriptor& descriptor = image.ec.import_descriptors.at(0);
             const uint64_t entry =
                 image.ec.image.Read64(image.ec.auxiliary_iat + descriptor.address_table - iat);
             const uint32_t thunk = static_cast<uint32_t>(entry - image.ec.image.ImageBase());
             // adrp x10 of page 0, add x10, x10, #0
             const int64_t pages = -static_cast<int64_t>((thunk + 8) >> 12);
             const uint32_t adrp = 0x9000000A | static_cast<uint32_t>(pages & 3) << 29 |
                                   static_cast<uint32_t>((pages >> 2) & 0x7FFFF) << 5;
             Put32(file, image.native, thunk + 8, adrp);
             Put32(file, image.native, thunk + 12, 0x9100014A);
         }},
        {"code map", "the code map's last two ranges swapped",
         [](File& file, const Image& image) {
             const uint32_t map = image.ec.image.Read32(image.ec.chpe_metadata + 4);
             const uint32_t last = 8 * (static_cast<uint32_t>(image.ec.code_map.size()) - 1);
             const uint64_t a = image.ec.image.Read64(map + last - 8);
             const uint64_t b = image.ec.image.Read64(map + last);
             Put64(file, image.native, map + last - 8, b);
             Put64(file, image.native, map + last, a);
         }},
        {"entry points", "the Arm64EC view entered at the native entry point",
         [](File& file, const Image& image) {
             if (auto fixup = FixupOf(image, HeaderField(image, kEntryPointField))) {
                 Put32(file, image.native, fixup->value, image.native.entry_point);
             }
         }},
        {"unwind tables", "the Arm64EC view's ARM64 unwind table cut to one function",
         [](File& file, const Image& image) {
             if (auto fixup = FixupOf(image, image.ec.chpe_metadata + 68))
                 Put32(file, image.native, fixup->value, 8);
         }},
        {"resources", "the Arm64EC view's resource directory given to its exception directory's relocation",
         [](File& file, const Image& image) {
             // The record that rewrites the exception directory's RVA rewrites the
             // resource directory's instead: the same page, 8 bytes lower.
             if (auto fixup =
                     FixupOf(image, HeaderField(image, kDirectories + 8 * hybrid_image::kExceptions))) {
                 const uint16_t record = static_cast<uint16_t>(image.native.image.Read16(fixup->record) - 8);
                 Put(file, image.native, fixup->record, &record, 2);
             }
         }},
    };
    std::set<std::string> broken;
    for (const auto& copy : kCopies) {
        SCOPED_TRACE(copy.fault);
        std::vector<uint8_t> file = *file_;
        copy.put_in(file, *packaged_);
        ASSERT_NE(*file_, file) << "the copy is not broken";
        const HybridImage image = Named(ReadImage(file));
        broken.insert(copy.check);
        for (const Check& check : kChecks) {
            const Faults faults = check.check(image);
            if (check.what == std::string(copy.check)) {
                EXPECT_FALSE(faults.empty()) << "the check of " << check.what << " lets it through";
            } else {
                EXPECT_TRUE(faults.empty())
                    << "the check of " << check.what << " finds faults:" << Lines(faults);
            }
        }
    }
    for (const Check& check : kChecks) EXPECT_EQ(1u, broken.count(check.what)) << check.what;
}

}  // namespace

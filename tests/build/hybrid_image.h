// Reads a PE image the way the loader maps it, and the two views of an ARM64X image: the
// native one as the file holds it, and the Arm64EC one that the image's ARM64X dynamic
// relocations make of it (its headers, data directories and whatever else they rewrite).
// Only reading: nothing here runs the image.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace hybrid_image {

constexpr uint16_t kMachineArm64 = 0xAA64;
constexpr uint16_t kMachineAmd64 = 0x8664;

enum class CodeKind { Arm64 = 0, Arm64Ec = 1, Amd64 = 2 };

struct CodeRange {
    uint32_t begin;
    uint32_t end;
    CodeKind kind;
};

struct Section {
    uint32_t rva;
    uint32_t virtual_size;
    uint32_t raw_offset;
    uint32_t raw_size;
    uint32_t characteristics;
};

struct DataDirectory {
    uint32_t rva = 0;
    uint32_t size = 0;
    bool operator==(const DataDirectory& other) const { return rva == other.rva && size == other.size; }
};

// The data directories that the checks look at.
enum Directory {
    kExports = 0,
    kImports = 1,
    kResources = 2,
    kExceptions = 3,
    kBaseRelocations = 5,
    kTls = 9,
    kLoadConfig = 10,
    kImportAddresses = 12
};

// An image mapped at its RVAs: the headers, then each section's raw data (the rest of a
// section's virtual size is zeros). Every accessor reads the mapped bytes, so a view made
// by rewriting them answers with the rewritten values.
class MappedImage {
public:
    // Maps a file's bytes; on failure returns nothing and says why in *error.
    static std::optional<MappedImage> Map(const std::vector<uint8_t>& file, std::string* error);

    uint16_t Machine() const;
    uint64_t ImageBase() const;
    uint32_t EntryPoint() const;  // AddressOfEntryPoint
    DataDirectory Directory(int index) const;
    const std::vector<Section>& Sections() const { return sections_; }
    // Where the file holds the byte at rva: in the headers or a section's raw data.
    std::optional<uint32_t> FileOffset(uint32_t rva) const;

    // False when [rva, rva + size) lies outside the image.
    bool Contains(uint32_t rva, uint32_t size) const;
    uint16_t Read16(uint32_t rva) const;
    uint32_t Read32(uint32_t rva) const;
    uint64_t Read64(uint32_t rva) const;
    // A NUL-terminated string at rva; empty when it runs off the image.
    std::string ReadString(uint32_t rva) const;
    void Write(uint32_t rva, const void* bytes, uint32_t size);

    // The RVA of a section's start, by its 1-based number.
    std::optional<uint32_t> SectionRva(uint16_t number) const;

private:
    std::vector<uint8_t> memory_;
    uint32_t nt_headers_ = 0;
    uint32_t headers_size_ = 0;
    std::vector<Section> sections_;
};

struct Tls {
    uint64_t index_address;               // AddressOfIndex, a virtual address
    uint64_t callbacks;                   // AddressOfCallBacks
    std::vector<uint32_t> callback_rvas;  // the callbacks, up to the array's zero
};

// One DLL of a view's import directory: its lookup table and its address table, entry by
// entry (a 64-bit entry: an ordinal with the top bit, else the RVA of a hint and name).
struct ImportDescriptor {
    std::string dll;
    uint32_t lookup_table = 0;
    uint32_t address_table = 0;
    std::vector<uint64_t> lookups;       // up to the table's zero
    std::vector<uint64_t> addresses;     // up to the table's zero
    std::vector<std::string> functions;  // the lookups' names; empty where one is unreadable
};

// A function of an unwind table: where it begins and where it ends.
struct RuntimeFunction {
    uint32_t begin;
    uint32_t end;
};

// An import check thunk of Arm64EC code: what it hands the loader's check, the address
// slot it loads the import from (x11) and the exit thunk (x10).
struct ImportCheckThunk {
    uint32_t address_slot;
    uint32_t exit_thunk;
};

// One record of the ARM64X dynamic relocations that make the Arm64EC view: the RVA of its
// 16-bit record, the RVA it rewrites, its kind (0 zero fill, 1 value, 2 delta), its width
// and the RVA of the value (or delta) it carries, 0 for a zero fill.
struct Arm64xFixup {
    uint32_t record;
    uint32_t target;
    int type;
    uint32_t width;
    uint32_t value;
};

struct LoadConfig {
    DataDirectory where;
    uint64_t chpe_metadata = 0;        // CHPEMetadataPointer, a virtual address; 0 when none
    uint32_t dynamic_relocations = 0;  // RVA of the dynamic value relocation table; 0 when none
};

// One view's facts, as the checks compare them.
struct View {
    uint16_t machine = 0;
    std::map<std::string, uint32_t> exports;  // name -> RVA
    std::vector<std::string> imports;         // DLL names, in order
    std::vector<ImportDescriptor> import_descriptors;
    uint32_t entry_point = 0;
    std::optional<Tls> tls;
    std::optional<LoadConfig> load_config;
    std::vector<CodeRange> code_map;  // from the view's hybrid metadata, in its order
    uint32_t chpe_metadata = 0;       // its RVA; 0 when none
    // The ARM64 unwind table (a native view's exception directory, an Arm64EC view's
    // extra table in its hybrid metadata, its exception directory being for x64 code);
    // unwind_tables_inside is false where a view's table runs off the image.
    std::vector<RuntimeFunction> arm64_functions;
    bool unwind_tables_inside = true;
    // The auxiliary import address table and its copy (hybrid metadata), whose entries
    // the loader fills for Arm64EC callers; 0 when none.
    uint32_t auxiliary_iat = 0;
    uint32_t auxiliary_iat_copy = 0;
    // Where an absolute pointer of the image (a base relocation of 64 bits) points: the
    // RVA that holds it, and the RVA it points at.
    std::vector<std::pair<uint32_t, uint32_t>> pointers;
    // The entry thunk of an Arm64EC function: the 32-bit word just before the function,
    // whose low bit is set, is the thunk's distance from that word's last byte.
    std::optional<uint32_t> EntryThunk(uint32_t function_rva) const;
    // Where an x64 export thunk at rva jumps (the linker's sequence for an Arm64EC
    // export: mov rax, rsp; mov [rax+20h], rbx; push rbp; pop rbp; jmp rel32); nothing
    // when the code there is not that sequence.
    std::optional<uint32_t> ExportThunkTarget(uint32_t rva) const;
    // Whether rva lies in one of the import address tables: the view's own and the
    // auxiliary ones, which hold what the loader writes, not pointers that code calls.
    bool InImportAddressTables(uint32_t rva) const;
    std::optional<CodeKind> KindAt(uint32_t rva) const;
    // The import check thunk at rva (the linker's adrp/ldr x11, adrp/add x10, b sequence);
    // nothing when the code there is not one.
    std::optional<ImportCheckThunk> ImportCheckThunkAt(uint32_t rva) const;

    MappedImage image;
};

struct HybridImage {
    View native;
    View ec;
    std::vector<Arm64xFixup> fixups;
    // The image's symbols, where it still has them (a stripped image has none): name ->
    // RVA, for symbols of its sections.
    std::multimap<std::string, uint32_t> symbols;
};

// Reads both views of an ARM64X image. An image without ARM64X relocations gives two
// views that are the same. On failure returns nothing and says why in *error.
std::optional<HybridImage> Read(const std::vector<uint8_t>& file, std::string* error);

// The whole contents of a file; nothing when it cannot be read.
std::optional<std::vector<uint8_t>> ReadFile(const std::filesystem::path& path);

}  // namespace hybrid_image

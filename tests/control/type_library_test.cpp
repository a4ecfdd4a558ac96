// The type library embedded in rynapi.dll, read back with the platform's loader.
#include <windows.h>
#include <oleauto.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rynapi.h"
#include "rynapi_version.h"

#include "common/com_ptr.h"
#include "common/unique_resource.h"
#include "support/hresult_printer.h"
#include "support/known_platform_gap.h"
#include "support/module_path.h"
#include "support/platform_probes.h"

namespace rynapi::test {
namespace {

// {00020430-0000-0000-C000-000000000046}: stdole2.tlb.
constexpr GUID kStdOleLibId = {0x00020430, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

std::wstring Text(BSTR value) { return value == nullptr ? std::wstring(L"(null)") : std::wstring(value); }

class TypeLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_HR(S_OK, LoadTypeLibEx(WindowsPath(RYNAPI_DLL_PATH).c_str(), REGKIND_NONE, m_lib.put()));
    }

    ComPtr<ITypeInfo> InterfaceHalf() {
        ComPtr<ITypeInfo> info;
        EXPECT_HR(S_OK, m_lib->GetTypeInfoOfGuid(IID_IRynAPI, info.put()));
        if (!info) return info;
        HREFTYPE ref = 0;
        ComPtr<ITypeInfo> half;
        // The library holds the dispatch half of the dual interface; -1 reaches its vtable half.
        EXPECT_HR(S_OK, info->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref));
        EXPECT_HR(S_OK, info->GetRefTypeInfo(ref, half.put()));
        return half;
    }

    ComPtr<ITypeLib> m_lib;
};

TEST_F(TypeLibraryTest, LibraryAttributes) {
    TLIBATTR* attr = nullptr;
    ASSERT_HR(S_OK, m_lib->GetLibAttr(&attr));
    EXPECT_TRUE(IsEqualGUID(LIBID_rynapiLib, attr->guid));
    EXPECT_EQ(RYNAPI_TYPE_LIBRARY_MAJOR, attr->wMajorVerNum);
    EXPECT_EQ(RYNAPI_TYPE_LIBRARY_MINOR, attr->wMinorVerNum);
    EXPECT_EQ(0u, attr->lcid);
    EXPECT_EQ(SYS_WIN32, attr->syskind);
    // The loader itself adds LIBFLAG_FHASDISKIMAGE to every library it reads from a file.
    EXPECT_EQ(0, attr->wLibFlags & ~LIBFLAG_FHASDISKIMAGE);
    m_lib->ReleaseTLibAttr(attr);

    UniqueBstr name, doc, helpFile;
    DWORD helpContext = 1;
    ASSERT_HR(S_OK, m_lib->GetDocumentation(-1, name.put(), doc.put(), &helpContext, helpFile.put()));
    EXPECT_EQ(L"rynapiLib", Text(name.get()));
    EXPECT_EQ(nullptr, doc.get());
    EXPECT_EQ(nullptr, helpFile.get());
    EXPECT_EQ(0u, helpContext);
}

TEST_F(TypeLibraryTest, ContentsInOrder) {
    struct Expected {
        const wchar_t* name;
        TYPEKIND kind;
        const GUID* guid;
    };
    const Expected expected[] = {
        {L"RynAPI", TKIND_COCLASS, &CLSID_RynAPI},
        {L"IRynAPI", TKIND_DISPATCH, &IID_IRynAPI},
    };
    ASSERT_EQ(2u, m_lib->GetTypeInfoCount());
    for (UINT i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        TYPEKIND kind = TKIND_MAX;
        EXPECT_HR(S_OK, m_lib->GetTypeInfoType(i, &kind));
        EXPECT_EQ(expected[i].kind, kind);
        UniqueBstr name;
        EXPECT_HR(S_OK, m_lib->GetDocumentation(static_cast<INT>(i), name.put(), nullptr, nullptr, nullptr));
        EXPECT_EQ(expected[i].name, Text(name.get()));
        ComPtr<ITypeInfo> info;
        ASSERT_HR(S_OK, m_lib->GetTypeInfo(i, info.put()));
        TYPEATTR* attr = nullptr;
        ASSERT_HR(S_OK, info->GetTypeAttr(&attr));
        EXPECT_TRUE(IsEqualGUID(*expected[i].guid, attr->guid));
        info->ReleaseTypeAttr(attr);
    }
}

TEST_F(TypeLibraryTest, InterfaceAttributes) {
    ComPtr<ITypeInfo> info = InterfaceHalf();
    ASSERT_TRUE(info);
    TYPEATTR* attr = nullptr;
    ASSERT_HR(S_OK, info->GetTypeAttr(&attr));
    EXPECT_EQ(TKIND_INTERFACE, attr->typekind);
    EXPECT_TRUE(IsEqualGUID(IID_IRynAPI, attr->guid));
    // 0x11C0.
    EXPECT_EQ(TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE,
              attr->wTypeFlags);
    EXPECT_EQ(2, attr->cFuncs);
    // Nine slots, in this process's pointers as the functions' offsets (below) are.
    const WORD cbSizeVft = attr->cbSizeVft;
    EXPECT_EQ(1, attr->cImplTypes);
    EXPECT_EQ(0, attr->wMajorVerNum);
    EXPECT_EQ(0, attr->wMinorVerNum);
    info->ReleaseTypeAttr(attr);

    UniqueBstr name, doc;
    ASSERT_HR(S_OK, info->GetDocumentation(MEMBERID_NIL, name.put(), doc.put(), nullptr, nullptr));
    EXPECT_EQ(L"IRynAPI", Text(name.get()));
    EXPECT_EQ(L"Ostrand RYNAPI Interface.", Text(doc.get()));

    // Its base is IDispatch from stdole2.tlb version 2.0.
    HREFTYPE ref = 0;
    ComPtr<ITypeInfo> base;
    ASSERT_HR(S_OK, info->GetRefTypeOfImplType(0, &ref));
    ASSERT_HR(S_OK, info->GetRefTypeInfo(ref, base.put()));
    ASSERT_HR(S_OK, base->GetTypeAttr(&attr));
    EXPECT_TRUE(IsEqualGUID(IID_IDispatch, attr->guid));
    base->ReleaseTypeAttr(attr);
    ComPtr<ITypeLib> baseLib;
    UINT index = 0;
    ASSERT_HR(S_OK, base->GetContainingTypeLib(baseLib.put(), &index));
    TLIBATTR* libAttr = nullptr;
    ASSERT_HR(S_OK, baseLib->GetLibAttr(&libAttr));
    EXPECT_TRUE(IsEqualGUID(kStdOleLibId, libAttr->guid));
    EXPECT_EQ(2, libAttr->wMajorVerNum);
    EXPECT_EQ(0, libAttr->wMinorVerNum);
    baseLib->ReleaseTLibAttr(libAttr);

    // Wine counts the nine slots in the 4-byte pointers of the SYS_WIN32 library instead.
    KnownPlatformGap gap(VtableSizeCountedInFourByteSlots(), "the loader counts cbSizeVft in 4-byte slots");
    EXPECT_EQ(9 * sizeof(void*), cbSizeVft);
}

TEST_F(TypeLibraryTest, TheTwoMethods) {
    struct Param {
        VARTYPE vt;
        VARTYPE pointee;  // for VT_PTR
        USHORT flags;
    };
    struct Method {
        MEMBERID memid;
        SHORT vtableOffset;
        std::vector<std::wstring> names;  // the method, then its parameters
        std::wstring help;
        std::vector<Param> params;
    };
    const Method methods[] = {
        {1,
         7 * sizeof(void*),
         {L"EnableInboundNR", L"pszEndpointId", L"bEnable"},
         L"Enables or disables Inbound NR",
         {{VT_LPWSTR, VT_EMPTY, PARAMFLAG_FIN}, {VT_BOOL, VT_EMPTY, PARAMFLAG_FIN}}},
        {2,
         8 * sizeof(void*),
         {L"IsInboundNREnabled", L"pszEndpointId", L"pbEnable"},
         L"Determines whether Inbound NR is enabled",
         {{VT_LPWSTR, VT_EMPTY, PARAMFLAG_FIN}, {VT_PTR, VT_BOOL, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL}}},
    };
    ComPtr<ITypeInfo> info = InterfaceHalf();
    ASSERT_TRUE(info);
    for (UINT i = 0; i < 2; ++i) {
        const Method& expected = methods[i];
        SCOPED_TRACE(expected.names[0]);
        FUNCDESC* func = nullptr;
        ASSERT_HR(S_OK, info->GetFuncDesc(i, &func));
        EXPECT_EQ(expected.memid, func->memid);
        EXPECT_EQ(FUNC_PUREVIRTUAL, func->funckind);
        EXPECT_EQ(INVOKE_FUNC, func->invkind);
        EXPECT_EQ(CC_STDCALL, func->callconv);
        EXPECT_EQ(expected.vtableOffset, func->oVft);
        EXPECT_EQ(0, func->wFuncFlags);
        EXPECT_EQ(0, func->cParamsOpt);
        EXPECT_EQ(VT_HRESULT, func->elemdescFunc.tdesc.vt);
        ASSERT_EQ(static_cast<SHORT>(expected.params.size()), func->cParams);
        for (size_t p = 0; p < expected.params.size(); ++p) {
            SCOPED_TRACE(p);
            const ELEMDESC& param = func->lprgelemdescParam[p];
            EXPECT_EQ(expected.params[p].vt, param.tdesc.vt);
            if (param.tdesc.vt == VT_PTR) {
                EXPECT_EQ(expected.params[p].pointee, param.tdesc.lptdesc->vt);
            }
            EXPECT_EQ(expected.params[p].flags, param.paramdesc.wParamFlags);
        }
        const MEMBERID memid = func->memid;
        info->ReleaseFuncDesc(func);

        BSTR names[4] = {};
        UINT count = 0;
        ASSERT_HR(S_OK, info->GetNames(memid, names, 4, &count));
        std::vector<std::wstring> read;
        for (UINT n = 0; n < count; ++n) {
            const UniqueBstr name(names[n]);
            read.push_back(Text(name.get()));
        }
        EXPECT_EQ(expected.names, read);

        UniqueBstr doc;
        DWORD helpContext = 1;
        ASSERT_HR(S_OK, info->GetDocumentation(memid, nullptr, doc.put(), &helpContext, nullptr));
        EXPECT_EQ(expected.help, Text(doc.get()));
        EXPECT_EQ(0u, helpContext);
    }
}

TEST_F(TypeLibraryTest, Coclass) {
    ComPtr<ITypeInfo> info;
    ASSERT_HR(S_OK, m_lib->GetTypeInfoOfGuid(CLSID_RynAPI, info.put()));
    TYPEATTR* attr = nullptr;
    ASSERT_HR(S_OK, info->GetTypeAttr(&attr));
    EXPECT_EQ(TKIND_COCLASS, attr->typekind);
    EXPECT_EQ(TYPEFLAG_FCANCREATE, attr->wTypeFlags);
    EXPECT_EQ(1, attr->cImplTypes);
    EXPECT_EQ(0, attr->wMajorVerNum);
    EXPECT_EQ(0, attr->wMinorVerNum);
    info->ReleaseTypeAttr(attr);

    UniqueBstr doc;
    ASSERT_HR(S_OK, info->GetDocumentation(MEMBERID_NIL, nullptr, doc.put(), nullptr, nullptr));
    EXPECT_EQ(nullptr, doc.get());

    INT flags = 0;
    ASSERT_HR(S_OK, info->GetImplTypeFlags(0, &flags));
    EXPECT_EQ(IMPLTYPEFLAG_FDEFAULT, flags);
    HREFTYPE ref = 0;
    ComPtr<ITypeInfo> implemented;
    ASSERT_HR(S_OK, info->GetRefTypeOfImplType(0, &ref));
    ASSERT_HR(S_OK, info->GetRefTypeInfo(ref, implemented.put()));
    ASSERT_HR(S_OK, implemented->GetTypeAttr(&attr));
    EXPECT_TRUE(IsEqualGUID(IID_IRynAPI, attr->guid));
    implemented->ReleaseTypeAttr(attr);
}

TEST(TypeLibraryResource, IsTypelibOneInUsEnglish) {
    const UniqueModule module(
        LoadLibraryExW(WindowsPath(RYNAPI_DLL_PATH).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    ASSERT_TRUE(module);
    EXPECT_NE(nullptr, FindResourceExW(module.get(), L"TYPELIB", MAKEINTRESOURCEW(1),
                                       MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)));
    // The only type library of the module.
    EXPECT_EQ(nullptr, FindResourceW(module.get(), MAKEINTRESOURCEW(2), L"TYPELIB"));
}

}  // namespace
}  // namespace rynapi::test

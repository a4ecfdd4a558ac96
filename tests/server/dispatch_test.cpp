// Late binding against the real type library, registered from the built module for each
// test and removed again: the type-information holder and Invoke of both methods, in both
// forms of the object.
#include <windows.h>
#include <oleauto.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "rynapi.h"
#include "rynapi_version.h"

#include "common/unique_resource.h"
#include "support/apartment.h"
#include "support/hresult_printer.h"
#include "support/late_binding_fixture.h"
#include "support/loaded_server.h"
#include "support/module_path.h"
#include "support/outer_object.h"
#include "support/policy_config_double.h"
#include "support/ref_count.h"
#include "support/registry_scopes.h"
#include "support/variants.h"

namespace rynapi::test {
namespace {

constexpr WORD kMethod = DISPATCH_METHOD;
constexpr WORD kMethodGet = DISPATCH_METHOD | DISPATCH_PROPERTYGET;

// What LoadRegTypeLib itself answers for the library right now.
HRESULT LoaderResult() {
    ComPtr<ITypeLib> library;
    return LoadRegTypeLib(LIBID_rynapiLib, RYNAPI_TYPE_LIBRARY_MAJOR, RYNAPI_TYPE_LIBRARY_MINOR, 0,
                          library.put());
}

// One Invoke, with the arguments given in parameter order (the DISPPARAMS hold them
// reversed, as every caller must).
struct Call {
    HRESULT hr = E_FAIL;
    VARIANT result{};
    EXCEPINFO excepInfo{};
    UINT argErr = 0xdeadbeef;
    // The exception's strings, which the caller frees (taken out of excepInfo).
    UniqueBstr source;
    UniqueBstr description;
    UniqueBstr helpFile;
};

Call InvokeWith(IDispatch* dispatch, DISPID dispid, WORD wFlags, std::vector<VARIANT> params,
                std::vector<DISPID> named = {}) {
    // Named arguments come first in rgvarg; `params` then lists them in that order.
    std::vector<VARIANT> rgvarg;
    const size_t cNamed = named.size();
    for (size_t i = 0; i < cNamed; ++i) rgvarg.push_back(params[i]);
    for (size_t i = params.size(); i > cNamed; --i) rgvarg.push_back(params[i - 1]);
    DISPPARAMS dp{rgvarg.empty() ? nullptr : rgvarg.data(), named.empty() ? nullptr : named.data(),
                  static_cast<UINT>(rgvarg.size()), static_cast<UINT>(named.size())};
    Call call;
    V_VT(&call.result) = VT_I4;  // overwritten on every path
    V_I4(&call.result) = 0x5A5A;
    call.hr = dispatch->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, wFlags, &dp, &call.result,
                               &call.excepInfo, &call.argErr);
    call.source.reset(std::exchange(call.excepInfo.bstrSource, nullptr));
    call.description.reset(std::exchange(call.excepInfo.bstrDescription, nullptr));
    call.helpFile.reset(std::exchange(call.excepInfo.bstrHelpFile, nullptr));
    return call;
}

class DispatchTest : public LateBindingTest {
protected:
    DispatchTest() : LateBindingTest(L"{0.0.1.00000000}.{dispatch}") {}
    void SetUp() override {
        LateBindingTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_HR(S_OK, m_factory->CreateInstance(nullptr, IID_PPV_ARGS(m_plain.put())));
        m_outer = OuterObject::Create();
        ASSERT_HR(S_OK, m_outer->Aggregate(m_factory.get()));
        ASSERT_HR(S_OK, m_outer.QueryTo(&m_contained));
    }
    void TearDown() override {
        m_plain.reset();
        m_contained.reset();
        m_outer.reset();
        m_factory.reset();
        EXPECT_HR(S_OK, m_server.CanUnloadNow());
    }

    std::vector<IDispatch*> BothForms() const { return {m_plain.get(), m_contained.get()}; }
    // The last write the double saw, or an empty call.
    PolicyConfigCall LastWrite() const {
        PolicyConfigCall last;
        for (const auto& call : m_store->Calls())
            if (call.method == PolicyConfigCall::Method::Write) last = call;
        return last;
    }

    ComPtr<IDispatch> m_plain;
    ComPtr<OuterObject> m_outer;
    ComPtr<IDispatch> m_contained;
};

// What a parameter of a late-bound method takes.
enum class ParamKind {
    EndpointId,        // a BSTR (by value, by reference, or in a variable)
    EndpointIdOrNull,  // the same, or VT_EMPTY and VT_NULL for a null identifier
    Flag,              // anything that converts to VT_BOOL
};

// The methods that Invoke carries out itself, one row each as the library's own table
// has them: a new method is a new row here, and every test that loops over kMethods
// checks it (argument count, types, references, missing arrays, failures and their
// exception information, the calls that go on to the type information).
struct LateBoundMethod {
    const char* name;
    DISPID dispid;
    WORD wFlags;  // as a script host calls it
    std::vector<ParamKind> params;
    bool bResult;  // answers with a VT_BOOL
};

const LateBoundMethod kMethods[] = {
    {"EnableInboundNR", 1, kMethod, {ParamKind::EndpointId, ParamKind::Flag}, false},
    {"IsInboundNREnabled", 2, kMethodGet, {ParamKind::EndpointIdOrNull}, true},
};

// The arguments of a call that succeeds, in parameter order: the endpoint, and on.
std::vector<VARIANT> ValidArguments(const LateBoundMethod& method, BSTR endpoint) {
    std::vector<VARIANT> args;
    for (ParamKind kind : method.params)
        args.push_back(kind == ParamKind::Flag ? Bool(VARIANT_TRUE) : Bstr(endpoint));
    return args;
}

// The rgvarg index of parameter p in a call with positional arguments only.
UINT ArgumentIndex(const LateBoundMethod& method, size_t p) {
    return static_cast<UINT>(method.params.size() - 1 - p);
}

TEST_F(DispatchTest, TypeInfoCount) {
    for (IDispatch* dispatch : BothForms()) {
        UINT count = 0xdeadbeef;
        EXPECT_HR(S_OK, dispatch->GetTypeInfoCount(&count));
        EXPECT_EQ(1u, count);
        EXPECT_HR(E_POINTER, dispatch->GetTypeInfoCount(nullptr));
    }
}

TEST_F(DispatchTest, GetTypeInfoChecksAndSharesOneTypeInfo) {
    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(0xdeadbeef);
    EXPECT_HR(DISP_E_BADINDEX, m_plain->GetTypeInfo(1, 0, nullptr));  // the index is checked first
    EXPECT_HR(DISP_E_BADINDEX, m_plain->GetTypeInfo(1, 0, &info));
    EXPECT_HR(E_POINTER, m_plain->GetTypeInfo(0, 0, nullptr));

    ComPtr<ITypeInfo> first, second;
    ASSERT_HR(S_OK, m_plain->GetTypeInfo(0, 0, first.put()));
    ASSERT_HR(S_OK, m_contained->GetTypeInfo(0, LOCALE_USER_DEFAULT, second.put()));
    EXPECT_EQ(first.get(), second.get());
    EXPECT_REF(first.get(), 3);  // the holder's and one for each caller
    TYPEATTR* attr = nullptr;
    ASSERT_HR(S_OK, first->GetTypeAttr(&attr));
    EXPECT_TRUE(IsEqualGUID(IID_IRynAPI, attr->guid));
    first->ReleaseTypeAttr(attr);
}

TEST_F(DispatchTest, GetIDsOfNames) {
    struct Case {
        std::vector<const wchar_t*> names;
        HRESULT expected;
        std::vector<DISPID> ids;
    };
    const Case cases[] = {
        // From the name cache.
        {{L"EnableInboundNR"}, S_OK, {1}},
        {{L"IsInboundNREnabled"}, S_OK, {2}},
        // Not in the cache as written: the platform's lookup, which ignores letter case.
        {{L"enableinboundnr"}, S_OK, {1}},
        {{L"ISINBOUNDNRENABLED"}, S_OK, {2}},
        {{L"EnableInbound"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
        {{L"EnableInboundNRx"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
        {{L""}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
        // Two names: a method and one of its parameters, always the platform's.
        {{L"EnableInboundNR", L"bEnable"}, S_OK, {1, 1}},
        {{L"IsInboundNREnabled", L"pszEndpointId"}, S_OK, {2, 0}},
    };
    for (IDispatch* dispatch : BothForms()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.names[0]);
            std::vector<LPOLESTR> names;
            for (const wchar_t* name : c.names) names.push_back(const_cast<LPOLESTR>(name));
            std::vector<DISPID> ids(names.size(), 0x5A5A);
            EXPECT_HR(c.expected,
                      dispatch->GetIDsOfNames(IID_NULL, names.data(), static_cast<UINT>(names.size()),
                                              LOCALE_USER_DEFAULT, ids.data()));
            EXPECT_EQ(c.ids, ids);
        }
    }
}

// Null arrays are refused before anything else (the platform's lookup would read through
// them); a null name in the array is the platform's to answer.
// Wine's ITypeInfo::GetIDsOfNames crashes on a null array even with a count of 0.
TEST_F(DispatchTest, GetIDsOfNamesWithNullArrays) {
    LPOLESTR name = const_cast<LPOLESTR>(L"EnableInboundNR");
    LPOLESTR noName = nullptr;
    ComPtr<ITypeInfo> info;
    ASSERT_HR(S_OK, m_plain->GetTypeInfo(0, 0, info.put()));
    DISPID expected = 0x5A5A;
    const HRESULT platformAnswer = info->GetIDsOfNames(&noName, 1, &expected);
    for (IDispatch* dispatch : BothForms()) {
        DISPID id = 0x5A5A;
        EXPECT_HR(E_INVALIDARG, dispatch->GetIDsOfNames(IID_NULL, nullptr, 1, 0, &id));
        EXPECT_HR(E_INVALIDARG, dispatch->GetIDsOfNames(IID_NULL, nullptr, 0, 0, &id));
        EXPECT_HR(E_INVALIDARG, dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, nullptr));
        EXPECT_EQ(0x5A5A, id);
        EXPECT_HR(platformAnswer, dispatch->GetIDsOfNames(IID_NULL, &noName, 1, 0, &id));
        EXPECT_EQ(expected, id);
    }
}

TEST(DispatchWithoutTypeLibraryTest, FailsWithTheLoadersResultUntilTheLibraryIsRegistered) {
    ApartmentScope apartment;
    TypeLibraryScope typeLibrary(WindowsPath(RYNAPI_DLL_PATH), false);
    const HRESULT notRegistered = LoaderResult();
    ASSERT_TRUE(FAILED(notRegistered)) << "the type library is registered already";
    LoadedServer server(WindowsPath(RYNAPI_DLL_PATH));
    ASSERT_TRUE(server);
    ComPtr<IClassFactory> factory = server.ClassFactory();
    ASSERT_TRUE(factory);
    ComPtr<IDispatch> dispatch;
    ASSERT_HR(S_OK, factory->CreateInstance(nullptr, IID_PPV_ARGS(dispatch.put())));

    LPOLESTR name = const_cast<LPOLESTR>(L"EnableInboundNR");
    DISPID id = 0x5A5A;
    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(0xdeadbeef);
    EXPECT_HR(notRegistered, dispatch->GetTypeInfo(0, 0, &info));
    EXPECT_EQ(nullptr, info);
    EXPECT_HR(notRegistered, dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id));
    UniqueBstr endpoint(SysAllocString(L"endpoint"));
    EXPECT_HR(notRegistered, InvokeWith(dispatch.get(), 2, kMethodGet, {Bstr(endpoint.get())}).hr);

    ASSERT_HR(S_OK, typeLibrary.Register());
    ComPtr<ITypeInfo> loaded;
    EXPECT_HR(S_OK, dispatch->GetTypeInfo(0, 0, loaded.put()));
    EXPECT_HR(S_OK, dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id));
    EXPECT_EQ(1, id);
    // No platform object here: the call reaches the method, which reports that.
    Call call = InvokeWith(dispatch.get(), 2, kMethodGet, {Bstr(endpoint.get())});
    EXPECT_HR(DISP_E_EXCEPTION, call.hr);
    EXPECT_HR(E_UNEXPECTED, call.excepInfo.scode);
}

TEST_F(DispatchTest, InvokeCallsTheMethodsInBothForms) {
    for (IDispatch* dispatch : BothForms()) {
        Call on = InvokeWith(dispatch, 1, kMethod, {Bstr(m_endpoint.get()), Bool(VARIANT_TRUE)});
        EXPECT_HR(S_OK, on.hr);
        EXPECT_EQ(VT_EMPTY, V_VT(&on.result));
        const PolicyConfigCall write = LastWrite();
        EXPECT_EQ(m_endpoint.get(), write.pszEndpointId);  // the string itself, not a copy
        EXPECT_EQ((std::vector<BYTE>{1, 0, 0, 0, 1, 0, 0, 0}), write.value.bytes);

        Call read = InvokeWith(dispatch, 2, kMethodGet, {Bstr(m_endpoint.get())});
        EXPECT_HR(S_OK, read.hr);
        EXPECT_EQ(VT_BOOL, V_VT(&read.result));
        EXPECT_EQ(1, V_BOOL(&read.result));  // as the method wrote it

        EXPECT_HR(S_OK, InvokeWith(dispatch, 1, kMethod, {Bstr(m_endpoint.get()), Bool(VARIANT_FALSE)}).hr);
        read = InvokeWith(dispatch, 2, kMethod, {Bstr(m_endpoint.get())});
        EXPECT_HR(S_OK, read.hr);
        EXPECT_EQ(VT_BOOL, V_VT(&read.result));
        EXPECT_EQ(0, V_BOOL(&read.result));
    }
}

// The call reaches the instance it arrived at: one without a platform object fails,
// while the others, beside it, succeed.
TEST_F(DispatchTest, InvokeReachesTheInstanceItArrivedAt) {
    ComPtr<IDispatch> orphan;
    m_registration.FailCreation(E_ACCESSDENIED);
    ASSERT_HR(S_OK, m_factory->CreateInstance(nullptr, IID_PPV_ARGS(orphan.put())));
    m_registration.FailCreation(S_OK);
    Call call = InvokeWith(orphan.get(), 1, kMethod, {Bstr(m_endpoint.get()), Bool(VARIANT_TRUE)});
    EXPECT_HR(DISP_E_EXCEPTION, call.hr);
    EXPECT_HR(E_UNEXPECTED, call.excepInfo.scode);
    for (IDispatch* dispatch : BothForms())
        EXPECT_HR(S_OK, InvokeWith(dispatch, 1, kMethod, {Bstr(m_endpoint.get()), Bool(VARIANT_TRUE)}).hr);
}

TEST_F(DispatchTest, ArgumentsAsTheyArrive) {
    UniqueBstr text(SysAllocString(L"True"));
    BSTR endpoint = m_endpoint.get();
    VARIANT endpointVariable = Bstr(endpoint);
    VARIANT onVariable = Bool(VARIANT_TRUE);
    VARIANT offVariable = Bool(VARIANT_FALSE);
    VARIANT_BOOL onFlag = VARIANT_TRUE;
    VARIANT flagByRef = OfType(VT_BOOL | VT_BYREF);
    V_BOOLREF(&flagByRef) = &onFlag;
    VARIANT endpointByRef = OfType(VT_BSTR | VT_BYREF);
    V_BSTRREF(&endpointByRef) = &endpoint;
    struct Case {
        const char* name;
        std::vector<VARIANT> params;
        bool bOn;
    };
    const Case cases[] = {
        {"variables by reference", {Ref(&endpointVariable), Ref(&onVariable)}, true},
        {"a variable and a literal", {Ref(&endpointVariable), Bool(VARIANT_FALSE)}, false},
        {"VT_BSTR|VT_BYREF and VT_BOOL|VT_BYREF", {endpointByRef, flagByRef}, true},
        {"a variable holding false", {Bstr(endpoint), Ref(&offVariable)}, false},
        {"the number 1", {Bstr(endpoint), Int(1)}, true},
        {"the number 0", {Bstr(endpoint), Int(0)}, false},
        {"the text True", {Bstr(endpoint), Bstr(text.get())}, true},
        {"an empty value", {Bstr(endpoint), OfType(VT_EMPTY)}, false},
    };
    for (IDispatch* dispatch : BothForms()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_HR(S_OK, InvokeWith(dispatch, 1, kMethod, c.params).hr);
            EXPECT_EQ(c.bOn ? 1 : 0, LastWrite().value.bytes.at(4));
            Call read = InvokeWith(dispatch, 2, kMethodGet, {c.params[0]});
            EXPECT_HR(S_OK, read.hr);
            EXPECT_EQ(c.bOn ? 1 : 0, V_BOOL(&read.result));
        }
    }
}

TEST_F(DispatchTest, NamedArguments) {
    for (IDispatch* dispatch : BothForms()) {
        // Both named, in the other order.
        EXPECT_HR(S_OK,
                  InvokeWith(dispatch, 1, kMethod, {Bool(VARIANT_TRUE), Bstr(m_endpoint.get())}, {1, 0}).hr);
        EXPECT_EQ(1, LastWrite().value.bytes.at(4));
        // The endpoint by position, the flag by name.
        EXPECT_HR(S_OK,
                  InvokeWith(dispatch, 1, kMethod, {Bool(VARIANT_FALSE), Bstr(m_endpoint.get())}, {1}).hr);
        EXPECT_EQ(0, LastWrite().value.bytes.at(4));
        Call read = InvokeWith(dispatch, 2, kMethodGet, {Bstr(m_endpoint.get())}, {0});
        EXPECT_HR(S_OK, read.hr);
        EXPECT_EQ(VT_BOOL, V_VT(&read.result));

        struct Case {
            const char* name;
            DISPID dispid;
            std::vector<VARIANT> params;
            std::vector<DISPID> named;
            UINT argErr;
        };
        const Case cases[] = {
            {"unknown parameter", 1, {Bool(VARIANT_TRUE), Bstr(m_endpoint.get())}, {5}, 0},
            {"the flag named twice", 1, {Bool(VARIANT_TRUE), Bool(VARIANT_TRUE)}, {1, 1}, 1},
            {"the endpoint both by position and by name",
             1,
             {Bstr(m_endpoint.get()), Bstr(m_endpoint.get())},
             {0},
             0},
            {"the result named", 2, {Bool(VARIANT_TRUE)}, {1}, 0},
            {"a negative identifier", 2, {Bstr(m_endpoint.get())}, {DISPID_PROPERTYPUT}, 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            Call call = InvokeWith(dispatch, c.dispid, kMethod, c.params, c.named);
            EXPECT_HR(DISP_E_PARAMNOTFOUND, call.hr);
            EXPECT_EQ(c.argErr, call.argErr);
        }
    }
}

TEST_F(DispatchTest, EveryMethodChecksItsArgumentCount) {
    for (IDispatch* dispatch : BothForms()) {
        for (const LateBoundMethod& method : kMethods) {
            const size_t cParams = method.params.size();
            for (size_t cArgs : {size_t{0}, cParams - 1, cParams + 1}) {
                if (cArgs == cParams) continue;
                SCOPED_TRACE(testing::Message() << method.name << " with " << cArgs << " arguments");
                m_store->ClearCalls();
                Call call = InvokeWith(dispatch, method.dispid, method.wFlags,
                                       std::vector<VARIANT>(cArgs, Bstr(m_endpoint.get())));
                EXPECT_HR(DISP_E_BADPARAMCOUNT, call.hr);
                EXPECT_EQ(0xdeadbeef, call.argErr);
                EXPECT_EQ(VT_EMPTY, V_VT(&call.result));
                EXPECT_TRUE(m_store->Calls().empty()) << "the method was not called";
            }
        }
    }
}

TEST_F(DispatchTest, EveryMethodTakesItsArgumentsByReference) {
    BSTR endpoint = m_endpoint.get();
    VARIANT_BOOL on = VARIANT_TRUE;
    for (IDispatch* dispatch : BothForms()) {
        for (const LateBoundMethod& method : kMethods) {
            SCOPED_TRACE(method.name);
            // As script variables (VT_VARIANT|VT_BYREF), and as typed references.
            std::vector<VARIANT> variables = ValidArguments(method, endpoint);
            std::vector<VARIANT> asVariables, typed;
            for (size_t p = 0; p < method.params.size(); ++p) {
                asVariables.push_back(Ref(&variables[p]));
                const bool bFlag = method.params[p] == ParamKind::Flag;
                VARIANT reference = OfType((bFlag ? VT_BOOL : VT_BSTR) | VT_BYREF);
                if (bFlag) {
                    V_BOOLREF(&reference) = &on;
                } else {
                    V_BSTRREF(&reference) = &endpoint;
                }
                typed.push_back(reference);
            }
            for (const std::vector<VARIANT>& args : {asVariables, typed}) {
                Call call = InvokeWith(dispatch, method.dispid, method.wFlags, args);
                EXPECT_HR(S_OK, call.hr);
                EXPECT_EQ(method.bResult ? VT_BOOL : VT_EMPTY, V_VT(&call.result));
            }
        }
    }
}

TEST_F(DispatchTest, EveryMethodRefusesArgumentsThatDoNotConvert) {
    UniqueBstr text(SysAllocString(L"maybe"));
    // Identifiers with a NUL before their end: cut there, they would name another endpoint.
    constexpr wchar_t kTwoNames[] = L"{0.0.1.00000000}.{dispatch}\0{0.0.1.00000000}.{other}";
    UniqueBstr cut(SysAllocStringLen(kTwoNames, static_cast<UINT>(sizeof kTwoNames / sizeof(wchar_t) - 1)));
    UniqueBstr trailingNul(SysAllocStringLen(L"{0.0.1.00000000}.{dispatch}\0", 28));
    // The NUL first, and last of a length that is no multiple of four.
    UniqueBstr leadingNul(SysAllocStringLen(L"\0{0.0.1.00000000}.{dispatch}", 28));
    UniqueBstr oddTrailingNul(SysAllocStringLen(L"{0.0.1.00000000}.{dispatch}x\0", 29));
    BSTR cutVariable = cut.get();
    VARIANT cutByReference = OfType(VT_BSTR | VT_BYREF);
    V_BSTRREF(&cutByReference) = &cutVariable;
    VARIANT cutInAScriptVariable = Bstr(cut.get());
    struct Wrong {
        const char* name;
        VARIANT value;
        HRESULT expected;
    };
    const std::vector<Wrong> wrongEndpoints = {
        {"a number", Int(7), DISP_E_TYPEMISMATCH},
        {"a NUL inside", Bstr(cut.get()), E_INVALIDARG},
        {"a NUL inside, by reference", cutByReference, E_INVALIDARG},
        {"a NUL inside, as a script variable", Ref(&cutInAScriptVariable), E_INVALIDARG},
        {"a NUL at the end", Bstr(trailingNul.get()), E_INVALIDARG},
        {"a NUL at the start", Bstr(leadingNul.get()), E_INVALIDARG},
        {"a NUL at the end, of odd length", Bstr(oddTrailingNul.get()), E_INVALIDARG},
    };
    std::vector<Wrong> wrongRequiredEndpoints = wrongEndpoints;
    wrongRequiredEndpoints.push_back({"null", OfType(VT_NULL), DISP_E_TYPEMISMATCH});
    wrongRequiredEndpoints.push_back({"empty", OfType(VT_EMPTY), DISP_E_TYPEMISMATCH});
    const std::vector<Wrong> wrongFlags = {
        {"a text that does not convert", Bstr(text.get()), DISP_E_TYPEMISMATCH},
        {"null", OfType(VT_NULL), DISP_E_TYPEMISMATCH},
    };
    for (IDispatch* dispatch : BothForms()) {
        for (const LateBoundMethod& method : kMethods) {
            for (size_t p = 0; p < method.params.size(); ++p) {
                const ParamKind kind = method.params[p];
                const std::vector<Wrong>& wrongs = kind == ParamKind::Flag         ? wrongFlags
                                                   : kind == ParamKind::EndpointId ? wrongRequiredEndpoints
                                                                                   : wrongEndpoints;
                for (const Wrong& wrong : wrongs) {
                    SCOPED_TRACE(testing::Message()
                                 << method.name << ", parameter " << p << ": " << wrong.name);
                    std::vector<VARIANT> args = ValidArguments(method, m_endpoint.get());
                    args[p] = wrong.value;
                    m_store->ClearCalls();
                    Call call = InvokeWith(dispatch, method.dispid, method.wFlags, args);
                    EXPECT_HR(wrong.expected, call.hr);
                    EXPECT_EQ(ArgumentIndex(method, p), call.argErr);
                    EXPECT_EQ(VT_EMPTY, V_VT(&call.result));
                    EXPECT_TRUE(m_store->Calls().empty()) << "the method was not called";
                }
            }
        }
    }
}

TEST_F(DispatchTest, DispParamsWithoutTheirArrays) {
    for (IDispatch* dispatch : BothForms()) {
        for (const LateBoundMethod& method : kMethods) {
            SCOPED_TRACE(method.name);
            const DISPID id = method.dispid;
            const UINT cParams = static_cast<UINT>(method.params.size());
            EXPECT_HR(E_INVALIDARG,
                      dispatch->Invoke(id, IID_NULL, 0, method.wFlags, nullptr, nullptr, nullptr, nullptr));
            DISPPARAMS noArgs{nullptr, nullptr, cParams, 0};
            EXPECT_HR(E_INVALIDARG,
                      dispatch->Invoke(id, IID_NULL, 0, method.wFlags, &noArgs, nullptr, nullptr, nullptr));
            std::vector<VARIANTARG> args = ValidArguments(method, m_endpoint.get());
            DISPPARAMS noNames{args.data(), nullptr, cParams, 1};
            EXPECT_HR(E_INVALIDARG,
                      dispatch->Invoke(id, IID_NULL, 0, method.wFlags, &noNames, nullptr, nullptr, nullptr));
        }
    }
    EXPECT_TRUE(m_store->Calls().empty());
}

TEST_F(DispatchTest, ANullEndpointReachesTheRead) {
    for (VARTYPE vt : {VT_EMPTY, VT_NULL}) {
        VARIANT empty = OfType(vt);
        for (IDispatch* dispatch : BothForms()) {
            m_store->ClearCalls();
            m_store->ScriptRead({S_OK, PropertyValue::Blob({1, 0, 0, 0, 1, 0, 0, 0})});
            for (VARIANT argument : {OfType(vt), Ref(&empty)}) {
                Call call = InvokeWith(dispatch, 2, kMethodGet, {argument});
                EXPECT_HR(S_OK, call.hr);
                EXPECT_EQ(1, V_BOOL(&call.result));
            }
            const auto calls = m_store->Calls();
            ASSERT_EQ(2u, calls.size());
            EXPECT_EQ(nullptr, calls[0].pszEndpointId);
        }
    }
}

TEST_F(DispatchTest, FailingMethodsRaiseAnException) {
    m_store->SetStoreMode(false);
    for (IDispatch* dispatch : BothForms()) {
        for (const LateBoundMethod& method : kMethods) {
            SCOPED_TRACE(method.name);
            const std::vector<VARIANT> args = ValidArguments(method, m_endpoint.get());
            for (HRESULT hr : {E_ACCESSDENIED, static_cast<HRESULT>(0x88890004)}) {
                m_store->ScriptWrite(hr);
                m_store->ScriptRead({hr, PropertyValue{}});
                Call call = InvokeWith(dispatch, method.dispid, method.wFlags, args);
                EXPECT_HR(DISP_E_EXCEPTION, call.hr);
                EXPECT_HR(hr, call.excepInfo.scode);
                EXPECT_EQ(VT_EMPTY, V_VT(&call.result));
            }

            // Without EXCEPINFO or a result, the same answers.
            std::vector<VARIANTARG> rgvarg(args.rbegin(), args.rend());
            DISPPARAMS params{rgvarg.data(), nullptr, static_cast<UINT>(rgvarg.size()), 0};
            const DISPID id = method.dispid;
            EXPECT_HR(DISP_E_EXCEPTION,
                      dispatch->Invoke(id, IID_NULL, 0, method.wFlags, &params, nullptr, nullptr, nullptr));
            // A success: off, no exception.
            m_store->ScriptWrite(S_FALSE);
            m_store->ScriptRead({S_FALSE, PropertyValue{}});
            EXPECT_HR(S_OK,
                      dispatch->Invoke(id, IID_NULL, 0, method.wFlags, &params, nullptr, nullptr, nullptr));
            Call call = InvokeWith(dispatch, id, method.wFlags, args);
            EXPECT_HR(S_OK, call.hr);
            EXPECT_EQ(method.bResult ? VT_BOOL : VT_EMPTY, V_VT(&call.result));
            if (method.bResult) {
                EXPECT_EQ(0, V_BOOL(&call.result));
            }
        }
    }
}

// What the platform's message table says of hr, asked of the platform here; empty when it
// has nothing (Wine has no text for E_UNEXPECTED).
std::wstring PlatformText(HRESULT hr) {
    wchar_t text[512];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                  static_cast<DWORD>(hr), 0, text, 512, nullptr);
    while (length > 0 && (text[length - 1] == L'\n' || text[length - 1] == L'\r' || text[length - 1] == L' '))
        --length;
    return std::wstring(text, length);
}

// A script reads the exception as Err.Source and Err.Description.
TEST_F(DispatchTest, FailingMethodsNameTheirSourceAndDescribeTheirResult) {
    m_store->SetStoreMode(false);
    ComPtr<IDispatch> orphan;  // no platform object: E_UNEXPECTED
    m_registration.FailCreation(E_ACCESSDENIED);
    ASSERT_HR(S_OK, m_factory->CreateInstance(nullptr, IID_PPV_ARGS(orphan.put())));
    m_registration.FailCreation(S_OK);
    struct Case {
        IDispatch* dispatch;
        HRESULT hr;
        const wchar_t* withoutPlatformText;  // what describes hr where the platform has no text
    };
    const Case cases[] = {
        {m_plain.get(), E_ACCESSDENIED, L"unknown error 0x80070005"},
        {m_contained.get(), E_FAIL, L"E_FAIL"},
        {orphan.get(), E_UNEXPECTED, L"E_UNEXPECTED"},
        {m_plain.get(), static_cast<HRESULT>(0xA123BCDE), L"unknown error 0xA123BCDE"},  // nobody's code
    };
    for (const LateBoundMethod& method : kMethods) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << method.name << ", 0x" << std::hex << c.hr);
            m_store->ScriptWrite(c.hr);
            m_store->ScriptRead({c.hr, PropertyValue{}});
            const Call call = InvokeWith(c.dispatch, method.dispid, method.wFlags,
                                         ValidArguments(method, m_endpoint.get()));
            EXPECT_HR(DISP_E_EXCEPTION, call.hr);
            EXPECT_HR(c.hr, call.excepInfo.scode);
            ASSERT_TRUE(call.source);
            EXPECT_STREQ(L"RynAPI", call.source.get());
            const std::wstring platformText = PlatformText(c.hr);
            ASSERT_TRUE(call.description);
            EXPECT_EQ(platformText.empty() ? std::wstring(c.withoutPlatformText) : platformText,
                      call.description.get());
            EXPECT_EQ(0, call.excepInfo.wCode);
            EXPECT_FALSE(call.helpFile);
            EXPECT_EQ(0u, call.excepInfo.dwHelpContext);
            EXPECT_EQ(nullptr, call.excepInfo.pfnDeferredFillIn);
        }
    }
}

// Everything but the two methods goes to the platform's type information unchanged.
// Its answers differ (Wine's refuses any method with a VT_LPWSTR parameter); each is compared.
TEST_F(DispatchTest, OtherCallsGoToTheTypeInformation) {
    ComPtr<ITypeInfo> info;
    ASSERT_HR(S_OK, m_plain->GetTypeInfo(0, 0, info.put()));
    struct Case {
        std::string name;
        DISPID dispid;
        WORD wFlags;
        UINT cArgs;
    };
    // An unknown member; each method as a property put, and as a property get where it
    // is none.
    std::vector<Case> cases = {{"an unknown member", 3, kMethod, 0}};
    for (const LateBoundMethod& method : kMethods) {
        cases.push_back(
            {std::string(method.name) + " as a property put", method.dispid, DISPATCH_PROPERTYPUT, 1});
        if ((method.wFlags & DISPATCH_PROPERTYGET) == 0)
            cases.push_back({std::string(method.name) + " as a property get", method.dispid,
                             DISPATCH_PROPERTYGET, static_cast<UINT>(method.params.size())});
    }
    for (IDispatch* dispatch : BothForms()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::vector<VARIANT> args(c.cArgs, Bstr(m_endpoint.get()));
            DISPID put = DISPID_PROPERTYPUT;
            DISPPARAMS params{args.empty() ? nullptr : args.data(), nullptr, c.cArgs, 0};
            if (c.wFlags == DISPATCH_PROPERTYPUT) {
                params.rgdispidNamedArgs = &put;
                params.cNamedArgs = 1;
            }
            VARIANT expectedResult, result;
            VariantInit(&expectedResult);
            VariantInit(&result);
            const HRESULT expected =
                info->Invoke(dispatch, c.dispid, c.wFlags, &params, &expectedResult, nullptr, nullptr);
            EXPECT_TRUE(FAILED(expected));
            EXPECT_HR(expected,
                      dispatch->Invoke(c.dispid, IID_NULL, 0, c.wFlags, &params, &result, nullptr, nullptr));
        }
    }
}

// As a script host calls: the name in the script's letter case, variables by reference,
// and DISPATCH_METHOD|DISPATCH_PROPERTYGET when the value is used.
TEST_F(DispatchTest, AsAScriptHostCalls) {
    for (IDispatch* dispatch : BothForms()) {
        for (const wchar_t* written : {L"EnableInboundNR", L"enableInboundNR"}) {
            LPOLESTR name = const_cast<LPOLESTR>(written);
            DISPID enable = 0;
            ASSERT_HR(S_OK, dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &enable));
            VARIANT endpoint = Bstr(m_endpoint.get());
            VARIANT flag = Bool(VARIANT_TRUE);
            // obj.EnableInboundNR ep, flag: a statement.
            EXPECT_HR(S_OK, InvokeWith(dispatch, enable, kMethod, {Ref(&endpoint), Ref(&flag)}).hr);
        }
        for (const wchar_t* written : {L"IsInboundNREnabled", L"isinboundnrenabled"}) {
            LPOLESTR name = const_cast<LPOLESTR>(written);
            DISPID query = 0;
            ASSERT_HR(S_OK, dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &query));
            VARIANT endpoint = Bstr(m_endpoint.get());
            // on = obj.IsInboundNREnabled(ep)
            Call call = InvokeWith(dispatch, query, kMethodGet, {Ref(&endpoint)});
            EXPECT_HR(S_OK, call.hr);
            EXPECT_EQ(VT_BOOL, V_VT(&call.result));
            EXPECT_EQ(1, V_BOOL(&call.result));
        }
    }
}

}  // namespace
}  // namespace rynapi::test

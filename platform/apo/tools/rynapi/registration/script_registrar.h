// IScriptRegistrar: what a registration step may ask of the registrar that applies a
// script, and the replacement list that callers hand to a script run.
#pragma once

#include <windows.h>
#include <unknwn.h>

namespace rynapi {

struct IScriptRegistrar : public IUnknown {
    // Adds the replacement %pszName% -> pszValue for the scripts this registrar applies.
    // E_INVALIDARG for a null argument; E_OUTOFMEMORY when it cannot be stored (nothing
    // is added then).
    virtual HRESULT STDMETHODCALLTYPE DefineReplacement(LPCOLESTR pszName, LPCOLESTR pszValue) = 0;
    // Forgets every replacement. S_OK.
    virtual HRESULT STDMETHODCALLTYPE DiscardReplacements() = 0;
};

// One pair of a replacement list; a list ends with a pair whose key is null.
struct ReplacementEntry {
    LPCOLESTR key;
    LPCOLESTR value;
};

}  // namespace rynapi

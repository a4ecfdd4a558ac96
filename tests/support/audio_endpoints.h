// The platform's audio endpoints as a test sees them: through the platform's own endpoint
// enumerator, with the key under which the platform keeps each one. The test runner gives
// every Wine process ALSA's null device as the default sound device, so the enumerator
// lists one render and one capture endpoint in every prefix.
#pragma once

#include <windows.h>
#include <mmdeviceapi.h>

#include <string>
#include <vector>

namespace rynapi::test {

struct PlatformAudioEndpoint {
    std::wstring id;
    std::wstring friendlyName;
    EDataFlow flow = eAll;
    DWORD state = 0;
    // The effects store's key below HKEY_LOCAL_MACHINE: the platform's key of the
    // endpoint (...\MMDevices\Audio\Capture\{guid} or ...\Render\{guid}), then FxProperties.
    std::wstring effectsKey;
};

// Every endpoint that the enumerator lists, in any state, in its order. Needs COM on the
// calling thread; the test fails (ADD_FAILURE) and none come back when the enumerator
// fails.
std::vector<PlatformAudioEndpoint> PlatformAudioEndpoints();

// The platform's default capture endpoint of the console role; the test fails and an
// empty one comes back when there is none.
PlatformAudioEndpoint DefaultCaptureEndpoint();

// The value `name` of the endpoint's effects store as Wine's reg.exe reports it, type and
// data: "REG_BINARY 4100000001000000..."; empty when reg.exe finds no such value.
std::string QueryEffectsValueWithReg(const PlatformAudioEndpoint& endpoint, const std::wstring& name);

// Stores `bytes` as the REG_BINARY value `name` of the endpoint's effects store (its key
// made when missing); the test fails when the registry refuses.
void SetEffectsValue(const PlatformAudioEndpoint& endpoint, const std::wstring& name,
                     const std::string& bytes);

// Deletes the value `name` of the endpoint's effects store, if it is there.
void DeleteEffectsValue(const PlatformAudioEndpoint& endpoint, const std::wstring& name);

}  // namespace rynapi::test

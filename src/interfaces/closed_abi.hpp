#pragma once
// The calling interface of the two closed libraries the launcher loads by name:
// the game-interface library "BoxInterface.dll" (launch mode 2, account requests
// of mode 2) and the message hook library "Quorvix.dll" (account requests of
// mode 1). The launcher's bindings (interfaces/box_interface.hpp,
// interfaces/hook_library.hpp) and the reference builds of the testbed are both
// written against this header, so the argument order and types cannot drift
// apart. Plain C types only: the libraries are not C++.
//
// Calls use the standard Windows convention (stdcall; on 64-bit systems there is
// only one convention and the keyword is ignored). Texts are GBK, zero-terminated
// unless a length goes with them. Handles are pointer-sized.
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define QUORVIX_CLOSED_CALL __stdcall
#else
#define QUORVIX_CLOSED_CALL
#endif

extern "C" {

// ---- Game-interface library -----------------------------------------------------
// Done callback of UnpackGame: one int (a status the launcher ignores).
typedef void(QUORVIX_CLOSED_CALL* QvUnpackDoneFn)(int32_t status);
// Progress callback of UnpackGame: a step number (ignored) and the percentage 0..100.
typedef void(QUORVIX_CLOSED_CALL* QvUnpackProgressFn)(int32_t step, int32_t percent);
// Started callback of StartGame: four values, the third a text; all ignored.
typedef void(QUORVIX_CLOSED_CALL* QvStartedFn)(int32_t a, int32_t b, const char* text, int32_t d);
// One decoded result of DecodeMessageStream: kind, signed 64-bit code, data.
typedef void(QUORVIX_CLOSED_CALL* QvBoxResultFn)(int32_t kind, int64_t code, const uint8_t* data, int32_t length);

// client_key, game folder (ends with a separator), Client.exe path, Client.dat
// path, main window handle, launcher process id. 0 = failure.
typedef intptr_t(QUORVIX_CLOSED_CALL* QvInitGameFn)(const char* client_key, const char* game_dir,
                                                    const char* client_exe, const char* client_dat, intptr_t window,
                                                    int32_t process_id);
// Returns at once; `done` runs exactly once when the work has ended.
typedef int32_t(QUORVIX_CLOSED_CALL* QvUnpackGameFn)(intptr_t handle, QvUnpackDoneFn done, QvUnpackProgressFn progress);
// record: the 756-byte start record. >= 0 started; -1..-4 the library's refusals.
typedef int32_t(QUORVIX_CLOSED_CALL* QvStartGameFn)(intptr_t handle, const uint8_t* record, QvStartedFn started,
                                                    int32_t wait_ms);
// The 174- and 101-byte account records; writes a zero-terminated request into
// `out` (of `size` bytes). > 0 when the request is there.
typedef int32_t(QUORVIX_CLOSED_CALL* QvRegisterAccountFn)(const uint8_t* record174, const uint8_t* record101, char* out,
                                                          int32_t size);
typedef int32_t(QUORVIX_CLOSED_CALL* QvChangePasswordFn)(const char* account, const char* old_password,
                                                         const char* new_password, char* out, int32_t size);
typedef int32_t(QUORVIX_CLOSED_CALL* QvForgotPasswordFn)(const char* account, const char* question1,
                                                         const char* answer1, const char* question2,
                                                         const char* answer2, const char* birthday, char* out,
                                                         int32_t size);
// points: `count` pairs of signed 32-bit integers (left, top), 8 bytes each.
typedef void(QUORVIX_CLOSED_CALL* QvRandomCodeFn)(const int32_t* points, int32_t count, char* out, int32_t size);
// Non-zero: the bytes were consumed (1 for a complete stream); 0: keep them and
// retry with what follows. `result` runs once per decoded result, before the return.
typedef int32_t(QUORVIX_CLOSED_CALL* QvDecodeMessageStreamFn)(const uint8_t* data, int32_t length,
                                                              QvBoxResultFn result);

// ---- Message hook library -------------------------------------------------------
// Message length in bytes, message, an ignored value, an extra zero-terminated
// text, another ignored value.
typedef void(QUORVIX_CLOSED_CALL* QvHookMessageFn)(int32_t length, const char* message, int32_t unused1,
                                                   const char* extra, int32_t unused2);
typedef int32_t(QUORVIX_CLOSED_CALL* QvHookInitFn)(const char* host, int32_t host_length, int32_t port,
                                                   QvHookMessageFn on_message);
// kind: 1 registration, 2 password recovery, 3 password change.
typedef int32_t(QUORVIX_CLOSED_CALL* QvHookProcessMsgBeginFn)(const char* text, int32_t length, int32_t kind);
typedef void(QUORVIX_CLOSED_CALL* QvHookUnInitFn)();

}  // extern "C"

namespace quorvix {

inline constexpr const char* kBoxLibraryName = "BoxInterface.dll";
inline constexpr const char* kHookLibraryName = "Quorvix.dll";

// Size of the request buffer handed to the game-interface library's builders.
inline constexpr int32_t kBoxRequestBufferSize = 8192;

}  // namespace quorvix

// The 37 Wintab entry points, each named once, in the order they are bound.
// X(name, result type, parameter list)
#pragma once

#include <windows.h>

#include "WintabTypes.h"

using WTENUMPROC = BOOL(WINAPI*)(HCTX, LPARAM);

// Each row feeds three expansions: the PFN_ pointer types below, the slots of TWintabEntryPoints,
// and the GetProcAddress calls in BindEntryPoints. Adding a row therefore adds type, slot and
// binding together. The name is turned into the string looked up in the library, so it must match
// the export letter for letter, including the A of the ANSI calls. The parameter list stays in its
// own parentheses, so its commas do not split it into further macro arguments. Of these rows
// SetActive insists on six only; any other slot may be null after binding and must be tested
// before a call, as EnlargeQueue does for WTQueueSizeSet.
#define PL_WINTAB_ENTRY_POINTS(X)                                                                 \
  X(WTInfoA, UINT, (UINT wCategory, UINT nIndex, LPVOID lpOutput))                                \
  X(WTOpenA, HCTX, (HWND hWnd, LOGCONTEXTA * lpLogCtx, BOOL fEnable))                             \
  X(WTClose, BOOL, (HCTX hCtx))                                                                   \
  X(WTPacketsGet, int, (HCTX hCtx, int cMaxPkts, LPVOID lpPkts))                                  \
  X(WTPacket, BOOL, (HCTX hCtx, UINT wSerial, LPVOID lpPkt))                                      \
  X(WTEnable, BOOL, (HCTX hCtx, BOOL fEnable))                                                    \
  X(WTOverlap, BOOL, (HCTX hCtx, BOOL fToTop))                                                    \
  X(WTConfig, BOOL, (HCTX hCtx, HWND hWnd))                                                       \
  X(WTGetA, BOOL, (HCTX hCtx, LOGCONTEXTA * lpLogCtx))                                            \
  X(WTSetA, BOOL, (HCTX hCtx, LOGCONTEXTA * lpLogCtx))                                            \
  X(WTExtGet, BOOL, (HCTX hCtx, UINT wExt, LPVOID lpData))                                        \
  X(WTExtSet, BOOL, (HCTX hCtx, UINT wExt, LPVOID lpData))                                        \
  X(WTSave, BOOL, (HCTX hCtx, LPVOID lpSaveInfo))                                                 \
  X(WTRestore, HCTX, (HWND hWnd, LPVOID lpSaveInfo, BOOL fEnable))                                \
  X(WTPacketsPeek, int, (HCTX hCtx, int cMaxPkts, LPVOID lpPkts))                                 \
  X(WTDataGet, int,                                                                               \
    (HCTX hCtx, UINT wBegin, UINT wEnd, int cMaxPkts, LPVOID lpPkts, LPINT lpNPkts))              \
  X(WTDataPeek, int,                                                                              \
    (HCTX hCtx, UINT wBegin, UINT wEnd, int cMaxPkts, LPVOID lpPkts, LPINT lpNPkts))              \
  X(WTQueuePacketsEx, BOOL, (HCTX hCtx, UINT * lpOld, UINT * lpNew))                              \
  X(WTQueueSizeGet, int, (HCTX hCtx))                                                             \
  X(WTQueueSizeSet, BOOL, (HCTX hCtx, int nPkts))                                                 \
  X(WTMgrOpen, HMGR, (HWND hWnd, UINT wMsgBase))                                                  \
  X(WTMgrClose, BOOL, (HMGR hMgr))                                                                \
  X(WTMgrContextEnum, BOOL, (HMGR hMgr, WTENUMPROC lpEnumFunc, LPARAM lParam))                    \
  X(WTMgrContextOwner, HWND, (HMGR hMgr, HCTX hCtx))                                              \
  X(WTMgrDefContext, HCTX, (HMGR hMgr, BOOL fSystem))                                             \
  X(WTMgrDefContextEx, HCTX, (HMGR hMgr, UINT wDevice, BOOL fSystem))                             \
  X(WTMgrDeviceConfig, UINT, (HMGR hMgr, UINT wDevice, HWND hWnd))                                \
  X(WTMgrConfigReplaceExA, BOOL, (HMGR hMgr, BOOL fInstall, LPSTR lpszModule, LPSTR lpszCfgProc)) \
  X(WTMgrPacketHookExA, HWTHOOK, (HMGR hMgr, int nType, LPSTR lpszModule, LPSTR lpszHookProc))    \
  X(WTMgrPacketUnHook, BOOL, (HWTHOOK hHook))                                                     \
  X(WTMgrPacketHookNext, LRESULT, (HWTHOOK hHook, int nCode, WPARAM wParam, LPARAM lParam))       \
  X(WTMgrExt, BOOL, (HMGR hMgr, UINT wExt, LPVOID lpData))                                        \
  X(WTMgrCsrEnable, BOOL, (HMGR hMgr, UINT wCursor, BOOL fEnable))                                \
  X(WTMgrCsrButtonMap, BOOL, (HMGR hMgr, UINT wCursor, LPBYTE lpLogBtns, LPBYTE lpSysBtns))       \
  X(WTMgrCsrPressureBtnMarksEx, BOOL, (HMGR hMgr, UINT wCsr, UINT * lpNMarks, UINT * lpTMarks))   \
  X(WTMgrCsrPressureResponse, BOOL, (HMGR hMgr, UINT wCsr, UINT * lpNResp, UINT * lpTResp))       \
  X(WTMgrCsrExt, BOOL, (HMGR hMgr, UINT wCsr, UINT wExt, LPVOID lpData))

// Function pointer types, one per entry point: PFN_WTInfoA and so on.
#define PL_WINTAB_DECLARE_PFN(name, result, params) using PFN_##name = result(WINAPI*) params;
// The first row becomes using PFN_WTInfoA = UINT(WINAPI*)(UINT wCategory, UINT nIndex, LPVOID
// lpOutput), and the semicolon comes from the macro, so none follows here. BindEntryPoints casts a
// raw address to these types, so the compiler cannot notice a row that disagrees with the driver.
// On 32-bit Windows a WINAPI function removes its own arguments, so a wrong parameter count or
// width would leave the stack unbalanced after the call. The types must exist before
// TWintabEntryPoints is declared, since its slots use them.
PL_WINTAB_ENTRY_POINTS(PL_WINTAB_DECLARE_PFN)
#undef PL_WINTAB_DECLARE_PFN

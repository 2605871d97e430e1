// The one header through which the core reaches the operating system. On Windows it is the system
// headers; on Linux it is our own layer with the same names, signatures and layouts.
#pragma once

#if defined(_WIN32)

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <olectl.h>
#include <commdlg.h>

// Exports of the COM modules go through a .def file.
#define QO_DLL_EXPORT
// Separator of the folders in PATH.
#define QO_PATH_LIST_SEPARATOR ';'

#else

#include "platform/linux/Types.h"
#include "platform/linux/Automation.h"
#include "platform/linux/Com.h"
#include "platform/linux/Registry.h"
#include "platform/linux/System.h"

// Marks the four entry points of a COM module, the only symbols it exports:
//   extern "C" QO_DLL_EXPORT HRESULT STDAPICALLTYPE DllGetClassObject(...)
#define QO_DLL_EXPORT __attribute__((visibility("default")))
#define QO_PATH_LIST_SEPARATOR ':'

// The entry points of an in-process server, as the runtime looks them up.
extern "C" {
QO_DLL_EXPORT HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
QO_DLL_EXPORT HRESULT STDAPICALLTYPE DllCanUnloadNow();
QO_DLL_EXPORT HRESULT STDAPICALLTYPE DllRegisterServer();
QO_DLL_EXPORT HRESULT STDAPICALLTYPE DllUnregisterServer();
}

#endif

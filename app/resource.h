#pragma once
#define IDI_MAINICON 1
#define IDB_START 100

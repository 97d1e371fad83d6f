/*
 * Numbers that tie the program's icon and start-button bitmaps to their resources.
 */
#pragma once
#define IDI_MAINICON 1
#define IDB_START 100
#define IDB_START_125 101
#define IDB_START_150 102
#define IDB_START_200 103

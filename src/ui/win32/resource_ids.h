// Resource and control numbers of the updater's dialogs, shared by the resource script and the
// code. Plain #defines because windres reads this file too; win32_main_dialog.cpp checks that
// the control numbers are those of ui/dialog_view.h.
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_MAIN_DIALOG 102
#define IDR_MAINFRAME 128
#define IDR_PNG_HOME 133
#define IDR_PNG_FACEBOOK 134
#define IDR_PNG_TWITTER 135
#define IDR_PNG_YOUTUBE 136
#define IDR_PNG_INSTAGRAM 137
#define IDR_PNG_DISCORD 138
#define IDR_PNG_GITHUB 139

// The About entry of the title-bar menu (system commands keep their low four bits clear).
#define IDM_ABOUTBOX 0x0010

#define RC_UPDATE 1000
#define RC_LOG_LIST 1001
#define RC_FIRMWARE_PATH 1008
#define RC_NOTE 1009
#define RC_BROWSE 1010
#define RC_PROGRESS 1011
#define RC_GET_VERSION 1012
#define RC_LINK_HOME 1015
#define RC_LINK_FACEBOOK 1016
#define RC_LINK_YOUTUBE 1017
#define RC_LINK_TWITTER 1018
#define RC_LINK_INSTAGRAM 1019
#define RC_LINK_DISCORD 1020
#define RC_LINK_GITHUB 1021
#define RC_DEVICE_LIST 1022
#define RC_FIRMWARE_LABEL 1023

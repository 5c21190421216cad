// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Socket error numbers (Windows Sockets numbering) and their texts, which the line
// connection's error messages are made of.

struct TWinsockMessage {
    int number;
    const char* text;
};
extern const TWinsockMessage WinsockMessage[50];

// The CAD host's library functions that the download library relies on:
// host configuration variables, making directories, probing for files, and
// the host's main window. Here the host variables are the process
// environment, and there is no host window.
#pragma once

extern "C" {

// Copies the value of the host variable name into buffer with its
// terminator. 0 when the variable exists and fits; otherwise (missing, or
// size - 1 characters would not hold it) 1 with buffer set to the empty string.
int kdlSystem_getenv(char* buffer, const char* name, int size);

// Creates directory (and its parents) if it does not exist. 0 on success.
int kdlFile_mkdir(const char* directory);

// 1 when the file "<dir of variable><fileName>.<extension>" exists, where
// the directory is the value of the host variable variableName (a missing
// final '/' is supplied); with a null extension the name alone is probed. The full path goes into
// found (256 bytes) when given. 0 when the name is free, -1 when the variable
// cannot be read or the path does not fit.
int kdlFile_find(char* found, const char* fileName, const char* variableName, const char* extension);

// The host's main window, owner of any window a protocol module opens; the
// stand-alone host has none and gives 0.
void* kdlWin32_getKvxWindow(int reserved);
}

// A stand-in for the game's process on Windows (and under wine, where the Windows build sees
// only the processes of its own wine prefix): the game simulator copies this program to the
// game's image name and starts it while the game "runs". It says "running" on its standard
// output once it is up, so whoever started it knows it is in the process list, and then waits
// until it is ended.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out != nullptr && out != INVALID_HANDLE_VALUE) {
    constexpr char running[] = "running\n";
    DWORD written = 0;
    WriteFile(out, running, sizeof running - 1, &written, nullptr);
    CloseHandle(out);
  }
  Sleep(INFINITE);
  return 0;
}

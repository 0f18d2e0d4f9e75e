/* The xz decode speed under Wine: a 32-bit Windows program that decodes one xz file with the
   engine's liblzma (the same build, single-threaded) and throws the output away. Its wall
   time over the decoded size is the most any installer using that decoder can reach here.

       xz_decode.exe FILE.xz     exit code 0 when the whole file decoded */
#include <windows.h>
#include <lzma.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  HANDLE file = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  if (file == INVALID_HANDLE_VALUE) return 3;
  static uint8_t in[1 << 16], out[1 << 18];
  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_stream_decoder(&strm, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK) return 4;
  lzma_action action = LZMA_RUN;
  for (;;) {
    if (strm.avail_in == 0 && action == LZMA_RUN) {
      DWORD got = 0;
      if (!ReadFile(file, in, sizeof in, &got, NULL)) return 5;
      strm.next_in = in;
      strm.avail_in = got;
      if (got == 0) action = LZMA_FINISH;
    }
    strm.next_out = out;
    strm.avail_out = sizeof out;
    lzma_ret ret = lzma_code(&strm, action);
    if (ret == LZMA_STREAM_END) break;
    if (ret != LZMA_OK) return 6;
  }
  lzma_end(&strm);
  CloseHandle(file);
  return 0;
}

/*
 * The Windows floor for measuring: what any Win32 program must do per file
 * to take its size safely, and the same console and layout output as the
 * tool, through 32 KiB stdio buffers. Reads the tool's answer script from
 * standard input: a name, then an answer, until the answer n. For each name
 * it opens the file, asks its kind once, takes its size and closes it.
 */
#include <windows.h>

#include <stdio.h>
#include <string.h>

static char console_buffer[32768];
static char layout_buffer[32768];

static int fail(const char* what) {
  fprintf(stderr, "floor: %s: error %lu\n", what, GetLastError());
  return 1;
}

int main(void) {
  char name[4096], answer[64];
  unsigned long long offset = 0;
  FILE* layout = fopen("out.xnq", "wb");
  if (!layout) return fail("out.xnq");
  setvbuf(stdout, console_buffer, _IOFBF, sizeof console_buffer);
  setvbuf(layout, layout_buffer, _IOFBF, sizeof layout_buffer);
  fputs("v1.00\n", layout);
  fputs("Which file would you like to go first? ", stdout);
  while (fgets(name, sizeof name, stdin)) {
    name[strcspn(name, "\r\n")] = '\0';
    HANDLE file =
        CreateFileA(name, GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return fail(name);
    if (GetFileType(file) != FILE_TYPE_DISK) return fail(name);
    fprintf(layout, "0x%08x,\"%s\"\n", (unsigned)offset, name);
    fputs("Would you like to add another file? [y/n] ", stdout);
    if (!fgets(answer, sizeof answer, stdin)) return fail("answer");
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size) || !CloseHandle(file)) return fail(name);
    offset += (unsigned long long)size.QuadPart;
    if (answer[0] == 'n') break;
    fputs("Which file would you like to go next? ", stdout);
  }
  fprintf(layout, "0x%08x,\"\"\n", (unsigned)offset);
  fputs("XNQ successfully written.\r\n", stdout);
  return (fclose(layout) != 0) | (fclose(stdout) != 0);
}

#!/bin/sh
# Reads the version record, the application manifest and the PE header back
# out of quilvex.exe.
# Usage: version_record_test.sh quilvex.exe WINDRES OBJDUMP
set -eu
exe=$1 windres=$2 objdump=$3
record=$("$windres" -J coff -O rc -i "$exe")
headers=$("$objdump" -p "$exe")
status=0
expect() {  # expect TEXT WHAT LINE
  if ! printf '%s\n' "$1" | grep -qxF -- "$3"; then
    echo "missing from the $2: $3"
    status=1
  fi
}
for line in \
  'LANGUAGE 9, 1' \
  ' FILEVERSION 1, 0, 0, 0' \
  ' PRODUCTVERSION 1, 0, 0, 0' \
  '    BLOCK "040904B0"' \
  '      VALUE "CompanyName", "The Quilvex authors"' \
  '      VALUE "FileDescription", "Makes a layout file"' \
  '      VALUE "FileVersion", "1.0.0.0"' \
  '      VALUE "InternalName", "Quilvex"' \
  '      VALUE "LegalCopyright", "Copyright (c) 2026 The Quilvex authors"' \
  '      VALUE "OriginalFilename", "quilvex.exe"' \
  '      VALUE "ProductName", "Quilvex"' \
  '      VALUE "ProductVersion", "1.00"' \
  '    VALUE "Translation", 0x409, 1200'; do
  expect "$record" "version record" "$line"
done
# The manifest, as windres prints it: quotes doubled.
manifests=$(printf '%s\n' "$record" | grep -c '^1 24 /\* RT_MANIFEST \*/$' || true)
if [ "$manifests" != 1 ]; then
  echo "expected one application manifest, found $manifests"
  status=1
fi
manifest=$(printf '%s\n' "$record" | sed -n '/RT_MANIFEST/,/^END/p')
for text in \
  '<requestedExecutionLevel level=""asInvoker"" uiAccess=""false""/>' \
  '<supportedOS Id=""{35138b9a-5d96-4fbd-8e2d-a2440225f93a}""/>' \
  '<supportedOS Id=""{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}""/>' \
  '<supportedOS Id=""{1f676c76-80e1-4239-95bb-83d0f6d0da78}""/>' \
  '<supportedOS Id=""{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}""/>' \
  '<longPathAware xmlns=""http://schemas.microsoft.com/SMI/2016/WindowsSettings"">true</longPathAware>'; do
  printf '%s\n' "$manifest" | grep -qF -- "$text" || {
    echo "missing from the manifest: $text"
    status=1
  }
done
case $headers in
*"file format pei-i386"*)
  expect "$headers" "PE header" 'Magic			010b	(PE32)' ;;
*"file format pei-x86-64"*)
  expect "$headers" "PE header" 'Magic			020b	(PE32+)' ;;
*) echo "not a PE program: $exe"; status=1 ;;
esac
expect "$headers" "PE header" 'Subsystem		00000003	(Windows CUI)'
# Linked statically: only the system's own DLLs.
dlls=$(printf '%s\n' "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u | tr '\n' ' ')
if [ "$dlls" != "KERNEL32.dll msvcrt.dll " ]; then
  echo "unexpected DLLs: $dlls"
  status=1
fi
[ $status = 0 ] && echo "$exe: version record, manifest and header as expected"
exit $status

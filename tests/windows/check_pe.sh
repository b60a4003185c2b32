#!/usr/bin/env bash
# What a user's Windows loads for a program: check_pe.sh OBJDUMP EXE MACHINE SUBSYSTEM
#   MACHINE   x86-64 or i386: the PE file format (and so the processor) it is built for
#   SUBSYSTEM console or gui
# The program must import only DLLs that are part of Windows itself: the C++ and GCC runtimes,
# winpthread and the imaging libraries are linked in, not shipped beside it.
set -uo pipefail
objdump=$1 exe=$2 machine=$3 subsystem=$4
failures=0
fail() { echo "FAIL: $exe: $*"; failures=$((failures + 1)); }

headers=$("$objdump" -p "$exe") || { echo "FAIL: $objdump cannot read $exe"; exit 1; }
case $machine in
  x86-64) format=pei-x86-64 magic='020b' ;;
  i386) format=pei-i386 magic='010b' ;;
  *) echo "unknown machine $machine"; exit 2 ;;
esac
case $subsystem in
  console) sub='(Windows CUI)' ;;
  gui) sub='(Windows GUI)' ;;
  *) echo "unknown subsystem $subsystem"; exit 2 ;;
esac
grep -q "file format $format\$" <<<"$headers" || fail "not a $format file"
grep -qE "^Magic[[:space:]]+$magic" <<<"$headers" || fail "optional header magic is not $magic"
grep -qF "$sub" <<<"$headers" || fail "subsystem is not $sub"
# A 32-bit program takes the addresses above 2 GiB (the picture limit of the 32-bit build counts
# on them).
if [ "$machine" = i386 ]; then
  grep -qi "large address aware" <<<"$headers" || fail "not large-address-aware"
fi

# DLLs that every supported Windows has in its system folder.
system_dlls=" kernel32.dll user32.dll gdi32.dll advapi32.dll shell32.dll ole32.dll oleaut32.dll
  comdlg32.dll comctl32.dll shlwapi.dll shcore.dll msvcrt.dll ws2_32.dll bcrypt.dll imm32.dll
  winmm.dll version.dll dwmapi.dll uxtheme.dll winspool.drv "
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr 'A-Z' 'a-z')
[ -n "$imports" ] || fail "imports no DLL at all"
for dll in $imports; do
  [[ "$system_dlls" == *" $dll "* ]] || fail "imports $dll, which is not part of Windows"
done
echo "$exe ($format, $subsystem) imports: $(echo $imports)"
[ "$failures" -eq 0 ]

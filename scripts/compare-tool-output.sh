#!/usr/bin/env bash
# Runs the same quorvix-tool commands with the Linux build and the Windows build
# (under wine) on the same inputs and fails unless standard output, exit status and
# written files are byte-identical.
#   compare-tool-output.sh LINUX_TOOL WINDOWS_TOOL.exe
set -euo pipefail
linux_tool=$(realpath "$1")
windows_tool=$(realpath "$2")
here="$(cd "$(dirname "$0")" && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

gbk() { iconv -f UTF-8 -t CP936; }

# Inputs: a launcher stand-in, and a server list in GBK with CRLF line breaks.
head -c 3000 /dev/urandom >launcher.bin
printf '[Setup]\r\n客户服务=http://svc/\r\n刷新速度=30\r\n自动刷新=1\r\n[Upgrade]\r\n0=1 . b.exe abc http://u/b\r\n1=0 data c.dat d\r\n\r\n2,-1=电信一区|一服|x|127.0.0.1|7000|3\r\n1,2,=网通|乙区|y|localhost|7001|0|h2|22\r\n=测试|丙|z|10.0.0.1|7002|1\r\n' | gbk >list.txt
printf 'no list here\n' >empty.txt
# What a copy may carry: the operator's settings and a client file.
printf '{"db_host": "db.example", "db_password": "pw", "db_port": 3307, "website_url": "https://游戏.example"}' >operator.json
head -c 5000 /dev/urandom >client.dat

failures=0
passes=0
# compare NAME ARGS...: runs both tools with ARGS in their own folders.
compare() {
  local name=$1
  shift
  for side in linux windows; do
    rm -rf "$side" && mkdir "$side" && cp launcher.bin list.txt empty.txt operator.json client.dat "$side/"
    local status=0
    if [ $side = linux ]; then
      (cd $side && "$linux_tool" "$@" >../$side.out 2>/dev/null) || status=$?
    else
      (cd $side && "$here/wine-run.sh" "$windows_tool" "$@" >../$side.out 2>/dev/null) || status=$?
    fi
    echo "exit $status" >>$side.out
    # Files the command wrote.
    for f in "$side"/*; do
      [ -f "$f" ] && { echo "file ${f#*/}"; od -An -tx1 "$f"; } >>$side.out
    done
  done
  if cmp -s linux.out windows.out; then
    echo "same: $name"
    passes=$((passes + 1))
  else
    echo "DIFFERENT: $name"
    diff <(od -c linux.out) <(od -c windows.out) | head -20 || true
    failures=$((failures + 1))
  fi
}

compare "personalise" personalise --uid 1001 --game 12 --folder 游戏目录 launcher.bin out.bin
compare "personalise, carried kit" personalise --uid 1 --game 2 --folder 游戏 --settings operator.json \
  --carry Client.dat=client.dat --carry progress.bmp=client.dat launcher.bin out.bin
compare "personalise, bad folder" personalise --uid 1 --game 2 --folder 'a/b' launcher.bin out.bin
# read-config reads what personalise wrote (the Linux tool's output).
(cd "$work" && "$linux_tool" personalise --uid 甲1001 --game 12 --folder 游戏 launcher.bin personal.bin >/dev/null)
(cd "$work" && "$linux_tool" personalise --uid 1 --game 2 --folder 游戏 --settings operator.json \
  --carry Client.dat=client.dat launcher.bin kit.bin >/dev/null)
cp personal.bin launcher.bin
compare "read-config" read-config launcher.bin
cp kit.bin launcher.bin
compare "read-config, carried kit" read-config launcher.bin
compare "read-config, carried kit, secrets" read-config --show-secrets launcher.bin
compare "read-config, no block" read-config list.txt
compare "list parse" list parse list.txt
compare "list parse, no servers" list parse empty.txt
compare "list parse, missing file" list parse missing.txt

echo "$passes passed, $failures failed"
[ $failures -eq 0 ]

#!/usr/bin/env bash
# scripts/lib/doc-links, the check of the docs' relative links, on a small checkout of its own:
# every broken link is named with its file and line, and nothing else is; then the real
# checkout's docs, whose links must all lead somewhere.
set -euo pipefail
source_dir="$1"
check="$source_dir/scripts/lib/doc-links"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }

mkdir -p "$work/docs"
touch "$work/LICENSE" "$work/docs/picture.png"
cat >"$work/README.md" <<'EOF'
# The program

![a picture](docs/picture.png) and [the licence](LICENSE), [a guide](docs/guide.md),
[its second part](docs/guide.md#second-part-scriptsrun), [the repeated one](docs/guide.md#notes-1),
[a site](https://example.org/nowhere.md) and [mail](mailto:someone@example.org).
[a missing guide](docs/missing.md)
[a missing heading](docs/guide.md#no-such-part)
`[inside code](docs/also-missing.md)`

```sh
[inside a fenced block](docs/also-missing.md)
```
EOF
cat >"$work/docs/guide.md" <<'EOF'
# Guide

## Second part: ./scripts/run

```sh
# A comment in a code block is no heading
```

[back to the top](#guide), [the comment](#a-comment-in-a-code-block-is-no-heading),
[up](../README.md#the-program), [a picture gone](gone.png)

## Notes

## Notes
EOF

status=0
output="$("$check" "$work" 2>&1)" || status=$?
[ "$status" -eq 1 ] || fail "a checkout with broken links: exit status $status, not 1"
expected="README.md:6: docs/missing.md: no such file
README.md:7: docs/guide.md#no-such-part: guide.md has no heading with the anchor #no-such-part
docs/guide.md:9: #a-comment-in-a-code-block-is-no-heading: guide.md has no heading with the anchor #a-comment-in-a-code-block-is-no-heading
docs/guide.md:10: gone.png: no such file
4 of 13 links lead nowhere."
[ "$output" = "$expected" ] || fail "$(printf 'the broken links reported:\n%s\nexpected:\n%s' "$output" "$expected")"

status=0
output="$("$check" "$source_dir" 2>&1)" || status=$?
[ "$status" -eq 0 ] || fail "$(printf "this checkout's docs have broken links:\n%s" "$output")"

[ "$failed" -eq 0 ] && echo "doc-links: every broken link named, the docs' links whole."
exit "$failed"

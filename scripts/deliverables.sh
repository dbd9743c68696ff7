#!/usr/bin/env bash
# The seven deliverables, one per line.
printf '%s\n' linux-cmov linux-generic linux-sse2 freebsd-static-cmov freebsd-static-generic freebsd-cmov freebsd-generic

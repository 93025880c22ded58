#!/usr/bin/env python3
"""Reads a metrics page in Prometheus' text format on standard input with the
official client's parser and writes one JSON object a sample, so a C++ test
checks what a real scraper reads, not what it wrote itself.

Exits 3 when the parser is not installed (Debian: python3-prometheus-client),
2 when the page does not parse."""

import json
import sys

try:
    from prometheus_client.parser import text_string_to_metric_families
except ImportError:
    sys.exit(3)

try:
    for family in text_string_to_metric_families(sys.stdin.read()):
        for sample in family.samples:
            print(json.dumps({"family": family.name, "type": family.type,
                              "name": sample.name, "labels": sample.labels,
                              "value": sample.value}, ensure_ascii=False))
except Exception as error:  # the parser raises ValueError and others
    print(f"does not parse: {error}", file=sys.stderr)
    sys.exit(2)

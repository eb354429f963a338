#!/usr/bin/env python3
"""Writes a C++ header with one class per named COM interface of WebView2.h,
`<Interface>NotImplemented`, that derives from the interface and answers
every method of it and of its bases (IUnknown aside) with E_NOTIMPL. The
stand-in runtime derives from these and overrides what it implements, so the
SDK version in use decides the method lists, not a hand-written copy.

usage: generate_not_implemented.py WebView2.h OUTPUT INTERFACE...
"""
import re
import sys

INTERFACE = re.compile(
    r'MIDL_INTERFACE\("[^"]*"\)\s*(\w+)\s*:\s*public\s+(\w+)\s*\{\s*public:(.*?)\n    \};', re.S)
METHOD = re.compile(r'virtual\s+(?:/\*.*?\*/\s*)?(\w+)\s+STDMETHODCALLTYPE\s+(\w+)\s*\((.*?)\)\s*=\s*0;', re.S)


def main():
    header, output, wanted = sys.argv[1], sys.argv[2], sys.argv[3:]
    text = open(header, encoding="utf-8", errors="replace").read()
    interfaces = {name: (base, METHOD.findall(body)) for name, base, body in INTERFACE.findall(text)}
    out = ["// Generated from WebView2.h by generate_not_implemented.py. Do not edit.",
           "#pragma once", '#include "WebView2.h"', "#pragma GCC diagnostic push",
           '#pragma GCC diagnostic ignored "-Wunused-parameter"',
           "// Deleted only by their own Release, never through an interface pointer.",
           '#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"', ""]
    for name in wanted:
        if name not in interfaces:
            sys.exit(f"{name} is not an interface of {header}")
        chain, current = [], name
        while current in interfaces:
            chain.append(current)
            current = interfaces[current][0]
        if current != "IUnknown":
            sys.exit(f"{name} does not derive from IUnknown through the header's interfaces")
        out.append(f"class {name}NotImplemented : public {name} {{")
        out.append(" public:")
        for link in reversed(chain):
            for result, method, params in interfaces[link][1]:
                params = " ".join(params.split())
                out.append(f"  {result} STDMETHODCALLTYPE {method}({params}) override {{ return E_NOTIMPL; }}")
        out.append("};")
        out.append("")
    out.append("#pragma GCC diagnostic pop")
    with open(output, "w", encoding="utf-8") as file:
        file.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()

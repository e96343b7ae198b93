#!/usr/bin/python3
"""A second SNMP agent for the tests and the benchmark, written with
pysnmp's low-level API: answers GET requests of SNMPv1 and SNMPv2c with
community "public" or "second" on 127.0.0.1 at the given port, from a
fixed table under the test subtree.  With --max-size it drops every answer longer than that
many bytes without a word, as agents do that never answer tooBig.

  pysnmp_agent.py PORT [--max-size BYTES] [--count-file PATH]
                  [--delay SECONDS] [--walk-loop] [--versions 1,2c]
                  [--interfaces COUNT]

GETNEXT requests walk the same table in order.  --delay: every answer
goes out that many seconds after its request, as from a slow agent.
--walk-loop: a GETNEXT of a name below the subtree answers that very name
again, as an agent whose walk loops.  --versions: the SNMP versions it
answers ("2c": it leaves SNMPv1 requests unanswered).  --interfaces: it
also lists that many interfaces (ifIndex 1 to COUNT) in the columns of
ifName, ifAlias, ifDescr, ifHighSpeed and ifOperStatus.

--count-file: the number of requests received is written there on SIGTERM.
Runs until SIGTERM.
"""

import argparse
import bisect
import os
import signal
import time

from pyasn1.codec.ber import decoder, encoder
from pysnmp.carrier.asyncore.dgram import udp
from pysnmp.carrier.asyncore.dispatch import AsyncoreDispatcher
from pysnmp.proto import api

SUBTREE = (1, 3, 6, 1, 4, 1, 99999)
# The communities it answers; others get no answer.
COMMUNITIES = (b"public", b"second")
# Values of the value pages: .3.N.0 is N for N up to this, save multiples
# of MISSING_EVERY, which are missing.
PAGE_VALUES = 99
MISSING_EVERY = 7
# .4.N.0: strings of this many bytes, for N up to LONG_STRINGS; a batch of
# them overflows a 1500-byte answer.
LONG_STRING_LENGTH = 200
LONG_STRINGS = 8
# .5.N.0: strings of this many bytes for N up to PAGE_VALUES, so that 32 of
# them make an answer of more than 1500 bytes and 16 one of less.
PAGE_STRING_LENGTH = 60
# .6.1.0: a string whose answer alone overflows 1500 bytes.
OVERSIZED_STRING_LENGTH = 1600


def page_string(n):
    """The string of .5.N.0, PAGE_STRING_LENGTH bytes."""
    return ("s%02d-" % n + "y" * PAGE_STRING_LENGTH)[:PAGE_STRING_LENGTH]


def table(v2):
    """The agent's values as (OID, kind, value); Counter64 only under
    SNMPv2c, where SNMPv1 has no such type."""
    rows = [
        ((1, 1, 0), "Integer", 42),
        ((1, 2, 0), "Integer", -3),
        ((1, 3, 0), "Gauge", 7),
        ((1, 4, 0), "Counter", 123),
        ((1, 5, 0), "TimeTicks", 12345),
        ((1, 6, 0), "OctetString", b"Home Page"),
        ((1, 7, 0), "ObjectIdentifier", (1, 3, 6, 1, 4, 1, 8072, 3)),
        ((1, 8, 0), "OctetString", b""),
        ((1, 14, 0), "Gauge", 4000000000),
        ((1, 19, 0), "Integer", 2147483647),
        ((1, 20, 0), "Integer", -2147483648),
        ((2, 1, 0), "IpAddress", "192.168.1.20"),
        ((2, 2, 0), "OctetString", b"\x00\xffA"),
        ((2, 3, 0), "OctetString", b"a\tb c"),
        ((2, 4, 0), "OctetString", b'say "hi" \\ ok'),
        ((2, 5, 0), "OctetString", b"\x00" * 60),
        ((2, 6, 0), "OctetString", b"x" * 150),
        ((2, 7, 0), "OctetString", b"A\r\nB"),
        ((2, 8, 0), "Opaque", b"\x9f\x78\x04\x3f\x80\x00\x00"),
    ]
    if v2:
        rows += [
            ((1, 17, 0), "Counter64", 18446744073709551615),
            ((1, 18, 0), "Counter64", 9007199254740993),
            ((1, 21, 0), "Counter64", 18446744073709551614),
        ]
    for n in range(1, PAGE_VALUES + 1):
        if n % MISSING_EVERY:
            rows.append(((3, n, 0), "Integer", n))
        rows.append(((5, n, 0), "OctetString", page_string(n).encode()))
    rows.append(((6, 1, 0), "OctetString", b"z" * OVERSIZED_STRING_LENGTH))
    for n in range(1, LONG_STRINGS + 1):
        rows.append(((4, n, 0), "OctetString",
                     bytes([0x60 + n]) * LONG_STRING_LENGTH))
    return rows


# The type names of SNMPv1 where they differ from SNMPv2c's.
V2_NAMES = {"Gauge": "Gauge32", "Counter": "Counter32"}


# The interface columns: ifName, ifAlias, ifDescr, ifHighSpeed, ifOperStatus.
IF_NAME = (1, 3, 6, 1, 2, 1, 31, 1, 1, 1, 1)
IF_ALIAS = (1, 3, 6, 1, 2, 1, 31, 1, 1, 1, 18)
IF_DESCR = (1, 3, 6, 1, 2, 1, 2, 2, 1, 2)
IF_HIGH_SPEED = (1, 3, 6, 1, 2, 1, 31, 1, 1, 1, 15)
IF_OPER_STATUS = (1, 3, 6, 1, 2, 1, 2, 2, 1, 8)


def build_values(module, v2, interfaces):
    """The table as {OID tuple: value object of |module|}, with
    |interfaces| interfaces."""
    values = {}
    for suffix, kind, value in table(v2):
        name = V2_NAMES.get(kind, kind) if v2 else kind
        values[SUBTREE + suffix] = getattr(module, name)(value)
    gauge = module.Gauge32 if v2 else module.Gauge
    for n in range(1, interfaces + 1):
        values[IF_NAME + (n,)] = module.OctetString(b"port%d" % n)
        values[IF_ALIAS + (n,)] = module.OctetString(b"")
        values[IF_DESCR + (n,)] = module.OctetString(b"port %d" % n)
        values[IF_HIGH_SPEED + (n,)] = gauge(1000)
        values[IF_OPER_STATUS + (n,)] = module.Integer(1)
    return values


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port", type=int)
    parser.add_argument("--max-size", type=int, default=0)
    parser.add_argument("--count-file", default="")
    parser.add_argument("--delay", type=float, default=0.0)
    parser.add_argument("--walk-loop", action="store_true")
    parser.add_argument("--versions", default="1,2c")
    parser.add_argument("--interfaces", type=int, default=0)
    args = parser.parse_args()
    version_words = {"1": api.protoVersion1, "2c": api.protoVersion2c}
    answered_versions = [version_words[w] for w in args.versions.split(",")]

    modules = {
        api.protoVersion1: api.protoModules[api.protoVersion1],
        api.protoVersion2c: api.protoModules[api.protoVersion2c],
    }
    values = {
        api.protoVersion1: build_values(modules[api.protoVersion1], False, args.interfaces),
        api.protoVersion2c: build_values(modules[api.protoVersion2c], True, args.interfaces),
    }
    counts = {"requests": 0, "dropped": 0}
    names = {version: sorted(table_of) for version, table_of in values.items()}

    def next_binding(module, version, oid):
        """The variable after |oid| (or |oid| itself when walks loop)."""
        key = tuple(oid)
        if args.walk_loop and key[:len(SUBTREE)] == SUBTREE and len(key) > len(SUBTREE) + 1:
            return oid, values[version].get(key, module.Integer(0))
        order = names[version]
        at = bisect.bisect_right(order, key)
        if at == len(order):
            return None
        return module.ObjectIdentifier(order[at]), values[version][order[at]]

    def answer(dispatcher, domain, address, message):
        while message:
            version = int(api.decodeMessageVersion(message))
            if version not in modules:
                return b""
            module = modules[version]
            request, message = decoder.decode(message, asn1Spec=module.Message())
            counts["requests"] += 1
            community = bytes(module.apiMessage.getCommunity(request))
            if community not in COMMUNITIES or version not in answered_versions:
                continue  # a wrong community or version gets no answer
            request_pdu = module.apiMessage.getPDU(request)
            response = module.apiMessage.getResponse(request)
            response_pdu = module.apiMessage.getPDU(response)
            walking = request_pdu.isSameTypeWith(module.GetNextRequestPDU())
            if not walking and not request_pdu.isSameTypeWith(module.GetRequestPDU()):
                module.apiPDU.setErrorStatus(response_pdu, 5)  # genErr
                dispatcher.sendMessage(encoder.encode(response), domain, address)
                continue
            table_now = values[version]
            bindings = []
            error_index = 0
            for index, (oid, null) in enumerate(
                    module.apiPDU.getVarBinds(request_pdu), 1):
                key = tuple(oid)
                if walking:
                    found = next_binding(module, version, oid)
                    if found is not None:
                        bindings.append(found)
                    elif version == api.protoVersion1:
                        error_index = error_index or index
                        bindings.append((oid, null))
                    else:
                        bindings.append((oid, module.EndOfMibView("")))
                elif key in table_now:
                    bindings.append((oid, table_now[key]))
                elif version == api.protoVersion1:
                    error_index = error_index or index
                    bindings.append((oid, null))
                else:
                    bindings.append((oid, module.NoSuchObject("")))
            if error_index:
                # SNMPv1: the request comes back as it was, naming the
                # first missing variable.
                bindings = list(module.apiPDU.getVarBinds(request_pdu))
                module.apiPDU.setErrorStatus(response_pdu, 2)  # noSuchName
                module.apiPDU.setErrorIndex(response_pdu, error_index)
            module.apiPDU.setVarBinds(response_pdu, bindings)
            if args.delay:
                time.sleep(args.delay)
            encoded = encoder.encode(response)
            if args.max_size and len(encoded) > args.max_size:
                counts["dropped"] += 1  # silently, never tooBig
                continue
            dispatcher.sendMessage(encoded, domain, address)
        return message

    dispatcher = AsyncoreDispatcher()
    dispatcher.registerRecvCbFun(answer)
    dispatcher.registerTransport(
        udp.domainName,
        udp.UdpSocketTransport().openServerMode(("127.0.0.1", args.port)))
    dispatcher.jobStarted(1)

    def stop(signum, frame):
        if args.count_file:
            with open(args.count_file, "w") as f:
                f.write("%d %d\n" % (counts["requests"], counts["dropped"]))
        os._exit(0)  # the dispatcher would report the exit as its error

    signal.signal(signal.SIGTERM, stop)
    dispatcher.runDispatcher()


if __name__ == "__main__":
    main()

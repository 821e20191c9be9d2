// server_help.h - `varnel serve --help`: what the server does, its options and its commands.
#pragma once

#include <string_view>

namespace varnel::serve {

// The text is printed as it stands, with each line ended by its own '\n' and laid out by hand.
// Option names start after two spaces and descriptions after 22 characters. A name too long for
// that column, such as --idle-timeout, puts its description on the next line. The defaults, ranges
// and command names written here are plain text that nothing reads, so they must be kept in step
// with the server's options and command parser by hand.
inline constexpr std::string_view kServerHelp =
    "Serves the instrument to SCPI clients (PyVISA: TCPIP0::HOST::PORT::SOCKET, messages\n"
    "ending in a newline). Takes its port first (a port in use ends it before the\n"
    "instrument is touched), reads the calibration once (about 5 s, said on stderr;\n"
    "--image skips it), then takes connections, one after the other on the one\n"
    "instrument; queries that need no instrument are answered at once, even while a tone\n"
    "is being set. A client that closes its sending side still gets the answers of all\n"
    "it sent before. Ctrl-C or SIGTERM stops it (exit status 0); the instrument keeps its\n"
    "last tone.\n"
    "\n"
    "  --listen HOST:PORT  where to listen (default 127.0.0.1:5025; port 0 takes a free\n"
    "                      one). Anything but loopback draws a warning: SCPI has no\n"
    "                      authentication.\n"
    "  --allow ADDR[/BITS] let only these addresses connect (any number of times);\n"
    "                      others are closed at once and logged\n"
    "  --max-clients N     connections at once (default 8); more are closed and logged\n"
    "  --idle-timeout SECONDS\n"
    "                      close a connection that sent and was sent nothing for this\n"
    "                      long (default 600; 0: never), logged; one waiting for its\n"
    "                      commands (an *OPC? for a sweep) is not idle\n"
    "  --quiet             no log lines (connections and errors) on stderr\n"
    "\n"
    "Commands (SYSTem:HELP:HEADers? lists them): *IDN? *RST *TST? *CLS *ESE *ESR? *SRE\n"
    "*STB? *OPC *OPC? *WAI, [SOURce:]FREQuency[:CW|:FIXed] <value>[HZ|KHZ|MHZ|GHZ] and ?,\n"
    "in whole Hz, 0 to 4414.99999 MHz; [SOURce:]POWer[:LEVel][:IMMediate][:AMPLitude]\n"
    "<value>[DBM] and ?, within the levels the calibration reaches at the frequency;\n"
    "TONE:CODE? and TONE:LEVel? (the attenuator code and the predicted level of the\n"
    "present tone); CALibration:DATA? (the 4096-byte image as #44096...); sweeps and\n"
    "lists: FREQuency:MODE and POWer:MODE CW|SWEep|LIST, FREQuency:STARt|STOP|STEP,\n"
    "POWer:STARt|STOP|STEP (whole dBm), SWEep:DWELl, SWEep:POINts?, LIST:FREQuency,\n"
    "LIST:POWer and LIST:DWELl (one value serves every point), LIST:POINts?, INITiate,\n"
    "INITiate:CONTinuous ON|OFF, ABORt (which ends continuous mode too), with the\n"
    "window's stepping rules; INIT;*OPC? answers when a single sweep has ended (operation\n"
    "status bit 3 is set while one runs); SYSTem:ERRor[:NEXT]? SYSTem:ERRor:COUNt?\n"
    "SYSTem:VERSion?; STATus:OPERation[:EVENt]? :CONDition? :ENABle,\n"
    "STATus:QUEStionable[:EVENt]? :CONDition? :ENABle, STATus:PRESet. MIN, MAX and DEF\n"
    "stand for numbers. Anything else is an error in the connection's queue (SYSTem:ERRor?).\n"
    "\n"
    "Every query answers: one that fails (LIST:FREQ? with no list) queues its error and\n"
    "answers 9.91E+37 in its place. Where a new frequency leaves the level asked for out\n"
    "of reach, the nearest goes out (-221): POW? keeps the level asked for, TONE:LEVel?\n"
    "gives the one that goes out, and questionable status bit 3 (power) is set until a\n"
    "tone's level is reached again. *TST? sends the last tone again and checks the\n"
    "calibration image: 0 passed, +1 the link failed, +2 the image is not whole or not\n"
    "plausible.\n"
    "\n"
    "Unlike the window, which passes a frequency to the library as a 32-bit float (above\n"
    "16.8 MHz rounded to 24 bits), the server tunes in exact 10 Hz steps over the whole\n"
    "band, the frequency rounded to the nearest 10 Hz, and takes levels in fractions of a\n"
    "dBm.\n";

}  // namespace varnel::serve

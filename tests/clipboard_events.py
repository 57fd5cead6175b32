#!/usr/bin/python3
"""Reports who changes the X clipboard, one line per change, until stdin closes:
"ready" once listening, then "owner WINDOW" when a program sets the owner
(WINDOW 0 when it clears the clipboard), "window-destroyed" or "client-closed"
when the owner's window or connection went away without clearing."""

import select
import sys

from Xlib import display
from Xlib.ext import xfixes

d = display.Display()
d.xfixes_query_version()
clipboard = d.intern_atom('CLIPBOARD')
d.xfixes_select_selection_input(d.screen().root, clipboard,
                                xfixes.XFixesSetSelectionOwnerNotifyMask
                                | xfixes.XFixesSelectionWindowDestroyNotifyMask
                                | xfixes.XFixesSelectionClientCloseNotifyMask)
d.sync()
print('ready', flush=True)

names = {xfixes.XFixesSetSelectionOwnerNotify: 'owner',
         xfixes.XFixesSelectionWindowDestroyNotify: 'window-destroyed',
         xfixes.XFixesSelectionClientCloseNotify: 'client-closed'}
done = False
while not done:
    readable, _, _ = select.select([d.fileno(), sys.stdin], [], [])
    if sys.stdin in readable and not sys.stdin.read(1):
        # Whatever the server did before this round trip is in the queue now.
        d.sync()
        done = True
    while d.pending_events():
        event = d.next_event()
        name = names.get(getattr(event, 'sub_code', None))
        if name == 'owner':
            owner = event.owner
            print('owner', getattr(owner, 'id', owner), flush=True)
        elif name:
            print(name, flush=True)

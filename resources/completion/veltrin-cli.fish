# Fish completion for veltrin-cli: its options. The site is whatever the user
# types, so no file names are offered for it.
complete -c veltrin-cli -f
complete -c veltrin-cli -l stdin -d 'Read the master phrase once, from standard input'
complete -c veltrin-cli -l copy -d 'Put the password on the clipboard instead; --copy=SECONDS sets the time'
complete -c veltrin-cli -s h -l help -d 'Show the help'
complete -c veltrin-cli -s v -l version -d 'Show the version'

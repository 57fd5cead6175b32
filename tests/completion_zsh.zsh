# Types WORDS into an interactive zsh that has the completion folder DIR on
# its fpath, asks for the list of choices (Ctrl+D) and prints the options
# offered, one a line.
#   zsh -f tests/completion_zsh.zsh DIR WORDS
zmodload zsh/zpty
zpty shell env TERM=dumb COLUMNS=60 zsh -f -i
# Each marker is typed split, so that only its printed form matches. The
# prompt, once shown, says that the line editor reads the keys: typed
# earlier, Ctrl+D would reach the terminal's own line editing instead.
zpty -w shell "PROMPT='READ''Y> '; fpath=(${(q)1} \$fpath); autoload -Uz compinit; compinit -u -D"
zpty -w shell "print START-\${:-LIST}"
zpty -r shell ignored '*START-LIST*READY> *'
zpty -n -w shell "$2"$'\C-d\C-u'
zpty -w shell "print END-\${:-LIST}"
zpty -r shell listed '*END-LIST*'
zpty -d shell
# The list's lines: options, then " -- " and the description.
for line in ${(f)listed//$'\r'/}; do
    [[ $line == -*' -- '* ]] || continue
    for word in ${=line%% -- *}; do
        [[ $word == -* ]] && print -r -- $word
    done
done

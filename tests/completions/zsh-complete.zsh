# Completes `vantle status <typed>` in an interactive zsh on a terminal of its own and writes the
# words that compadd would insert, with zsh's own quote removal applied (so, what the command
# receives), NUL-separated, to <out>.
# Usage: zsh -f zsh-complete.zsh <folder of _vantle> <typed> <out>
zmodload zsh/zpty || exit 2
dir=$1 typed=$2 out=$3 finished=$3.finished
rm -f $out $finished
zpty z zsh -f -i
zpty -w z "bindkey -e; unsetopt auto_list; fpath=(${(q)dir} \$fpath); autoload -U compinit; compinit -u -D"
zpty -w z "__words_out=${(q)out}"
# The calls that only ask (-O, -A, -D before the words) are not what is offered.
zpty -w z 'compadd() {
    if [[ ${(j: :)@[1,(i)(-|--)]} != *-[OAD]* ]]; then
        local -a words
        builtin compadd -A words "$@"
        (( $#words )) && print -rN -- ${(Q)words} >>$__words_out
    fi
    builtin compadd "$@"
}'
# zle skips a completion while more keys wait, so Tab goes alone, and Ctrl-U and the command
# that says the shell is done follow once compadd was called (or after five seconds).
zpty -n -w z "vantle status $typed"$'\t'
for ((i = 0; i < 100; i++)); do
    [[ -e $out ]] && break
    sleep 0.05
done
sleep 0.2
zpty -n -w z $'\x15'"touch ${(q)finished}"$'\n'
for ((i = 0; i < 100; i++)); do
    [[ -e $finished ]] && break
    sleep 0.05
done
zpty -d z
[[ -e $finished ]]

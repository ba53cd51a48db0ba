# fish completion for vantle: commands, options and the names of the websites on this computer.

# The slugs of the websites, from `vantle sites --json`, kept for a minute (that command runs a
# full check against the service). One slug a line, as JSON writes it between its quotes; the
# bash and zsh completions share the file. Printed NUL-separated, as a slug may hold a newline.
function __vantle_site_names
    set -l dir (set -q XDG_CACHE_HOME; and echo $XDG_CACHE_HOME; or echo $HOME/.cache)/vantle
    set -l cache $dir/completion-sites
    set -l stale (find $cache -mmin +1 2>/dev/null)
    if not test -s $cache; or set -q stale[1]
        mkdir -p $dir 2>/dev/null; or return
        vantle --json sites 2>/dev/null | string match -a -r -g '"slug" *: *"((?:[^"\\\\]|\\\\.)*)"' >$cache.$fish_pid
        and mv -f $cache.$fish_pid $cache
    end
    for line in (cat $cache 2>/dev/null)
        # fish's unescaping reads JSON's \" \\ \n \uXXXX; a bare ' would open a quote for it.
        set -l slug (string replace -a "'" "\\'" -- $line | string unescape | string collect)
        printf '%s\0' $slug
    end
end

set -l commands login logout whoami root sites available download status diff push pull resolve discard create remove redownload restore watch log
set -l site_commands download status diff push pull resolve discard remove redownload restore

complete -c vantle -f
complete -c vantle -l json -d 'print one JSON document per command'
complete -c vantle -l env -r -F -d 'read the configuration from FILE'
complete -c vantle -l yes -d 'answer yes to confirmations'
complete -c vantle -l verbose -d 'diagnostics on standard error'
complete -c vantle -l help -d 'show help'

complete -c vantle -n "not __fish_seen_subcommand_from $commands" -a login -d 'sign in with the Vantle account'
complete -c vantle -n "not __fish_seen_subcommand_from $commands" -a logout -d 'sign out'
complete -c vantle -n "not __fish_seen_subcommand_from $commands" -a whoami -d 'the signed-in account and its plan'
complete -c vantle -n "not __fish_seen_subcommand_from $commands" -a root -d 'show or set the root folder'
complete -c vantle -n "not __fish_seen_subcommand_from $commands" -a sites -d 'the websites on this computer'
complete -c vantle -n "not __fish_seen_subcommand_from $commands" -a available -d 'websites on the service not on this computer'
complete -c vantle -n "not __fish_seen_subcommand_from $commands" -a download -d 'download websites into the root folder'
complete -c vantle -n "not __fish_seen_subcommand_from $commands" -a status -d 'local and remote changes of a website'
complete -c vantle -n "not __fish_seen_subcommand_from $commands" -a diff -d "what differs from the service's versions"
complete -c vantle -n "not __fish_seen_subcommand_from $commands" -a push -d 'upload local changes'
complete -c vantle -n "not __fish_seen_subcommand_from $commands" -a pull -d 'download remote changes'
complete -c vantle -n "not __fish_seen_subcommand_from $commands" -a resolve -d 'resolve conflicts'
complete -c vantle -n "not __fish_seen_subcommand_from $commands" -a discard -d 'discard local or remote changes'
complete -c vantle -n "not __fish_seen_subcommand_from $commands" -a create -d 'create a website from a ZIP archive'
complete -c vantle -n "not __fish_seen_subcommand_from $commands" -a remove -d 'remove a website from this computer'
complete -c vantle -n "not __fish_seen_subcommand_from $commands" -a redownload -d 'download a website again'
complete -c vantle -n "not __fish_seen_subcommand_from $commands" -a restore -d 'restore a website deleted on the service'
complete -c vantle -n "not __fish_seen_subcommand_from $commands" -a watch -d 'follow changes as they happen'
complete -c vantle -n "not __fish_seen_subcommand_from $commands" -a log -d 'the activity log'

complete -c vantle -n "__fish_seen_subcommand_from $site_commands" -a '(__vantle_site_names | string split0)' -d website
complete -c vantle -n "__fish_seen_subcommand_from login" -l no-browser -l with-token
complete -c vantle -n "__fish_seen_subcommand_from download resolve discard" -l all
complete -c vantle -n "__fish_seen_subcommand_from push pull" -l full
complete -c vantle -n "__fish_seen_subcommand_from push" -l force
complete -c vantle -n "__fish_seen_subcommand_from diff" -l exit-code
complete -c vantle -n "__fish_seen_subcommand_from resolve" -l keep -x -a 'local remote'
complete -c vantle -n "__fish_seen_subcommand_from discard" -l local -l remote
complete -c vantle -n "__fish_seen_subcommand_from discard remove" -l yes
complete -c vantle -n "__fish_seen_subcommand_from root" -a '(__fish_complete_directories)'
complete -c vantle -n "__fish_seen_subcommand_from create" -F
complete -c vantle -n "__fish_seen_subcommand_from push pull resolve discard diff" -F

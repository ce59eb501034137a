# Fish completion of marnox.
complete -c marnox -l create-preview -d 'Show the Create Preview dialog once the viewer has started'
complete -c marnox -s h -l help -d 'Show the help and exit'
complete -c marnox -l version -d 'Show the version and exit'
complete -c marnox -k -a '(__fish_complete_suffix .trv)'
